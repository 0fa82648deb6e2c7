// SPDX-License-Identifier: Apache-2.0
#pragma once

// A logger for liblog, written once for both forms of its callback. Android 10's liblog (Debian
// 12's) hands a logger the line's fields and its text apart, as __android_logger_data and a
// string; Android 11's and later (Debian 13's) hand it one __android_log_message that holds the
// text too. The build finds out which this liblog has (QUENDRA_LIBLOG_LOG_MESSAGE, from its
// header); code that logs or captures lines sees one Line either way.

#include <android/log.h>

namespace quendra_liblog {

// One line as liblog hands it to a logger. The tag and the text may be null.
struct Line {
    int bufferId;
    int priority;
    const char* tag;
    const char* text;
};

// A plain function, as liblog keeps no state for its logger.
using Logger = void (*)(const Line& line);

namespace internal {

#if QUENDRA_LIBLOG_LOG_MESSAGE
template <Logger kLogger>
void adapt(const struct __android_log_message* message) {
    kLogger({message->buffer_id, message->priority, message->tag, message->message});
}
#else
template <Logger kLogger>
void adapt(const struct __android_logger_data* data, const char* text) {
    kLogger({data->buffer_id, data->priority, data->tag, text});
}
#endif

}  // namespace internal

// Routes every line liblog writes, from every thread, to kLogger.
template <Logger kLogger>
void setLogger() {
    __android_log_set_logger(internal::adapt<kLogger>);
}

// Gives liblog back its own logger on a host: each line to stderr.
inline void setStderrLogger() {
    __android_log_set_logger(__android_log_stderr_logger);
}

// Writes |line| as liblog's stderr logger does.
inline void writeToStderr(const Line& line) {
#if QUENDRA_LIBLOG_LOG_MESSAGE
    struct __android_log_message message = {};
    message.struct_size = sizeof(message);
    message.buffer_id = line.bufferId;
    message.priority = line.priority;
    message.tag = line.tag;
    message.message = line.text;
    __android_log_stderr_logger(&message);
#else
    struct __android_logger_data data = {};
    data.struct_size = sizeof(data);
    data.buffer_id = line.bufferId;
    data.priority = line.priority;
    data.tag = line.tag;
    __android_log_stderr_logger(&data, line.text);
#endif
}

}  // namespace quendra_liblog
