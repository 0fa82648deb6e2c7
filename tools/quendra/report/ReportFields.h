// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <variant>
#include <vector>

#include "ProbeReport.h"
#include "Result.h"

namespace quendra_tool {

// A field's value in one file's or one track's report: none (null in JSON, an empty cell in CSV,
// nothing in text), or one of these.
using FieldValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

enum class FieldScope { kFile, kTrack };

// The kind of a value, which is all a format needs to know to write it.
enum class FieldKind {
    kText,        // printable UTF-8, one line, bounded (printableText)
    kName,        // a file's name: any bytes but NUL
    kWhole,       // a whole number
    kIdentifier,  // a 32-bit codec identifier: hex with 0x where a format writes text
    kSeconds,     // seconds: six decimals where a format writes text, as ffprobe writes them
    kDecimal,     // a number: in the fewest digits that read back the same, as text
    kFlag,        // true or false
    kHex,         // bytes as hex digits, first byte first; 0x before them in CSV
};

// The values a number may take, within what its member's type holds: FFmpeg's own field's, where
// the parser sends it (FfmpegInput.cpp). A report with a number outside is refused where it is
// decoded, as one past its type's bounds is.
enum class FieldDomain {
    kAny,        // any value: a size as the container stores it; a duration, which a demuxer
                 // may give as negative, as ffprobe then shows it
    kFromZero,   // 0 and above: a stream's index
    kAboveZero,  // above 0: a rate or a count, sent only where FFmpeg knows it (as ffprobe
                 // shows a bit rate only above 0)
};

// Where a value comes from.
enum class FieldSource {
    kFrontEnd,  // the front end's own: the path it walked, what it derives from other fields
    kParser,    // what the container says, read by the parser and sent over the wire
    kLibrary,   // the library's answers, which the front end asks for
};

// The longest text a field holds, in bytes: a string the parser sends is cut there
// (printableText), so that no value from a stranger's file fills a terminal or a cell.
constexpr size_t kMaxFieldText = 512;

// How the text format shows a field: a piece of its file's or its track's line, joined to the
// piece before it by |before|, or a line of its own under the file's tracks.
struct TextForm {
    const char* before;
    std::string (*show)(const FieldValue& value);  // "" shows nothing
    bool ownLine;
};

// How a field is read from a report and, for what the parser sends, set in one. A file's field
// has the first pair, a track's the second; |required| where the wire must carry it.
struct FieldAccess {
    FieldValue (*ofFile)(const FileReport& file) = nullptr;
    FieldValue (*ofTrack)(const TrackReport& track) = nullptr;
    // Throw std::out_of_range for a value the report cannot hold.
    void (*setFile)(FileReport& file, const FieldValue& value) = nullptr;
    void (*setTrack)(TrackReport& track, const FieldValue& value) = nullptr;
    bool required = false;
};

// One fact the report carries: each is written once, in reportFields(), and the wire, every
// format, --fields and the manual's check all walk that table.
struct ReportField {
    const char* name;  // unique: the word --fields takes, CSV's column, the manual's row
    const char* key;   // JSON's, inside its file's or track's object (a file's "duration")
    FieldScope scope;
    FieldKind kind;
    FieldSource source;
    const char* help;  // one line, for --fields help
    TextForm text;
    FieldAccess access;
    FieldDomain domain = FieldDomain::kAny;  // for a number

    // Its value for |file|, or for |track| of it.
    FieldValue of(const FileReport& file, const TrackReport* track) const;
};

// Every field, files' first, in the order every format writes them.
const std::vector<ReportField>& reportFields();

// The fields a report shows, in the table's order: all of them, or the ones --fields names.
struct FieldSelection {
    std::vector<const ReportField*> fields;

    static FieldSelection all();
    // "codec,mime,miss": names from the table, in any order, each once or more.
    static Result<FieldSelection> parse(const std::string& names);
    bool any(FieldScope scope) const;
};

// --fields help: a line for each field, its name, what it is a fact of and what it holds; after
// a blank line, what each verdict means.
std::string fieldList();

}  // namespace quendra_tool
