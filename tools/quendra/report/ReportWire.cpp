// SPDX-License-Identifier: Apache-2.0
#include "ReportWire.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "FieldJson.h"
#include "ReportFields.h"
#include "Text.h"

namespace quendra_tool {
namespace {

using nlohmann::json;

// The fields that cross are the table's (ReportFields.cpp) whose source is the parser: each under
// its key, left out where the parser has no value for it, a file's tracks as an array of objects.

// A report nests no deeper than a file, its tracks and a track: a deeper one is refused as it is
// read, before it takes the front end's memory.
constexpr int kMaxDepth = 3;

// A number held to its field's domain.
template <typename Number>
Number within(const ReportField& field, Number number) {
    switch (field.domain) {
        case FieldDomain::kAny:
            break;
        case FieldDomain::kFromZero:
            if (!(number >= 0)) throw std::out_of_range("below 0");
            break;
        case FieldDomain::kAboveZero:
            if (!(number > 0)) throw std::out_of_range("not above 0");
            break;
    }
    return number;
}

// What the parser sent for a field, held to the field's kind and domain. Every string is made
// printable and bounded here, once, so that no format can forget to.
FieldValue fromJson(const ReportField& field, const json& value) {
    switch (field.kind) {
        case FieldKind::kText:
        case FieldKind::kName:
        case FieldKind::kHex:
            if (!value.is_string()) throw std::out_of_range("not text");
            return printableText(value.get<std::string>(), kMaxFieldText);
        case FieldKind::kWhole:
        case FieldKind::kIdentifier:
            if (!value.is_number_integer()) throw std::out_of_range("not a whole number");
            if (value.is_number_unsigned() &&
                value.get<uint64_t>() >
                        static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                throw std::out_of_range("too large");
            }
            return within(field, value.get<int64_t>());
        case FieldKind::kSeconds:
        case FieldKind::kDecimal:
            if (!value.is_number()) throw std::out_of_range("not a number");
            return within(field, value.get<double>());
        case FieldKind::kFlag:
            if (!value.is_boolean()) throw std::out_of_range("not true or false");
            return value.get<bool>();
    }
    throw std::out_of_range("of no kind");
}

bool crosses(const ReportField& field, FieldScope scope) {
    return field.source == FieldSource::kParser && field.scope == scope;
}

json encodeTrack(const FileReport& file, const TrackReport& track) {
    json entry = json::object();
    for (const ReportField& field : reportFields()) {
        if (!crosses(field, FieldScope::kTrack)) continue;
        const FieldValue value = field.of(file, &track);
        if (!std::holds_alternative<std::monostate>(value))
            entry[field.key] = fieldJson<json>(value);
    }
    return entry;
}

// Sets each field of |scope| that |entry| holds; a required one it lacks is refused.
template <typename Set>
void decodeFields(const json& entry, FieldScope scope, Set set) {
    if (!entry.is_object()) throw std::out_of_range("not an object");
    for (const ReportField& field : reportFields()) {
        if (!crosses(field, scope)) continue;
        if (!entry.contains(field.key)) {
            if (field.access.required) throw std::out_of_range(std::string("no ") + field.key);
            continue;
        }
        try {
            set(field, fromJson(field, entry[field.key]));
        } catch (const std::out_of_range& e) {
            throw std::out_of_range(std::string(field.key) + ": " + e.what());
        }
    }
}

}  // namespace

std::string encodeReport(const FileReport& report) {
    json object = json::object();
    for (const ReportField& field : reportFields()) {
        if (!crosses(field, FieldScope::kFile)) continue;
        const FieldValue value = field.of(report, nullptr);
        if (!std::holds_alternative<std::monostate>(value))
            object[field.key] = fieldJson<json>(value);
    }
    object["tracks"] = json::array();
    for (const TrackReport& track : report.tracks) {
        object["tracks"].push_back(encodeTrack(report, track));
    }
    // A container's own strings need not be UTF-8: a byte that is not crosses as U+FFFD, as
    // ffprobe shows it.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<FileReport> decodeReport(const std::string& bytes) {
    try {
        const json object = json::parse(bytes, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxDepth) throw std::out_of_range("nested too deep");
            return true;
        });
        FileReport report;
        decodeFields(object, FieldScope::kFile,
                     [&](const ReportField& field, const FieldValue& value) {
                         field.access.setFile(report, value);
                     });
        const json& tracks = object.at("tracks");
        if (!tracks.is_array()) throw std::out_of_range("tracks: not an array");
        for (const json& entry : tracks) {
            TrackReport track;
            decodeFields(entry, FieldScope::kTrack,
                         [&](const ReportField& field, const FieldValue& value) {
                             field.access.setTrack(track, value);
                         });
            report.tracks.push_back(std::move(track));
        }
        return report;
    } catch (const json::exception& e) {
        // JSON's reasons quote what they read, which is the parser's to choose.
        return Result<FileReport>::failure("a report that does not read (" +
                                           printableMessage(e.what()) + ")");
    } catch (const std::out_of_range& e) {
        return Result<FileReport>::failure("a report that cannot be taken (" +
                                           printableMessage(e.what()) + ")");
    }
}

}  // namespace quendra_tool
