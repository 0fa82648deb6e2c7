// SPDX-License-Identifier: Apache-2.0
#include "ReportFields.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "Identifier.h"
#include "RcvFormat.h"
#include "Text.h"
#include "Verdict.h"

namespace quendra_tool {
namespace {

// A record's member as a field's value, and back: a whole number that does not fit the member
// is refused, as a parser's 1e300 or -1 is no index, size or count.
template <typename T>
FieldValue toValue(const T& value) {
    // bool is tested before the integers because std::is_integral_v holds for it too; without this
    // branch a flag would be stored as an int64_t and std::get<bool> in fromValue, miss and divx
    // would throw.
    if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        // The reports' integer members are int, uint32_t and int64_t, which int64_t holds without
        // loss: codecId 0x33564D57 stays the positive 861293911.
        return static_cast<int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else {
        return std::string(value);
    }
}

// Partial ordering prefers this overload for an optional. An empty one becomes the null
// FieldValue, a full one goes through the overload above by its inner type.
template <typename T>
FieldValue toValue(const std::optional<T>& value) {
    return value ? toValue(*value) : FieldValue();
}

// T must match the alternative held, or std::get throws std::bad_variant_access, which
// decodeReport does not catch. fromJson chooses the alternative from the field's kind, so a table
// row's kind has to agree with its member's type: kWhole or kIdentifier for an integer, kSeconds
// or kDecimal for a double, kFlag for a bool.
template <typename T>
T fromValue(const FieldValue& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return std::get<bool>(value);
    } else if constexpr (std::is_integral_v<T>) {
        const int64_t whole = std::get<int64_t>(value);
        // Both bounds are checked in int64_t before narrowing: a width of 4294967296 would
        // otherwise become 0 in a uint32_t. The type's own maximum has to fit int64_t for this to
        // work; a uint64_t's would cast to -1 and refuse every value from 0 up.
        if (whole > static_cast<int64_t>(std::numeric_limits<T>::max())) {
            throw std::out_of_range("too large");
        }
        // For a uint32_t the minimum is 0, so -1 is refused here instead of turning into
        // 4294967295. For an int64_t member neither check can fire.
        if (whole < static_cast<int64_t>(std::numeric_limits<T>::min())) {
            throw std::out_of_range("out of range");
        }
        return static_cast<T>(whole);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(std::get<double>(value));
    } else {
        return std::get<std::string>(value);
    }
}

// T comes from the member's pointer alone. fromValue throws before the assignment, so a refused
// value leaves the member as it was.
template <typename T>
void assign(T* member, const FieldValue& value) {
    *member = fromValue<T>(value);
}

// Fills the optional but cannot empty it: a null FieldValue makes std::get throw. decodeFields
// skips a key that is absent, and that is how an optional member stays none.
template <typename T>
void assign(std::optional<T>* member, const FieldValue& value) {
    *member = fromValue<T>(value);
}

// The primary template has no body, so member<> given anything but a pointer to a data member does
// not compile.
template <typename>
struct MemberPointer;
// Splits a pointer to member into its record and its member's type: &TrackReport::codecId gives Of
// = TrackReport and Value = std::optional<uint32_t>.
template <typename Record, typename Type>
struct MemberPointer<Type Record::*> {
    using Of = Record;
    using Value = Type;
};

// False for a plain type, true through the specialization below; member() reads it to decide
// whether a field is required.
template <typename>
constexpr bool kIsOptional = false;
template <typename T>
constexpr bool kIsOptional<std::optional<T>> = true;

// A field that is a member of FileReport or TrackReport as it stands; one the record always has
// (not an optional) must cross the wire.
template <auto Member>
FieldAccess member() {
    using Pointer = MemberPointer<decltype(Member)>;
    // Member is a template argument, so the lambdas below capture nothing and convert to the plain
    // function pointers FieldAccess holds. Only the pair for the member's own record is set; the
    // other stays null, so the row's scope must name the same record.
    FieldAccess access;
    if constexpr (std::is_same_v<typename Pointer::Of, FileReport>) {
        access.ofFile = [](const FileReport& file) { return toValue(file.*Member); };
        access.setFile = [](FileReport& file, const FieldValue& value) {
            assign(&(file.*Member), value);
        };
    } else {
        access.ofTrack = [](const TrackReport& track) { return toValue(track.*Member); };
        access.setTrack = [](TrackReport& track, const FieldValue& value) {
            assign(&(track.*Member), value);
        };
    }
    // index and kind come out required this way. So does path, but with no effect on decoding: its
    // source is the front end, and decodeFields passes over such a field before it looks at this
    // flag.
    access.required = !kIsOptional<typename Pointer::Value>;
    return access;
}

// A track's field that the front end works out from others.
FieldAccess ofTrack(FieldValue (*read)(const TrackReport& track)) {
    // setTrack stays null, so a row built with this must not have the parser as its source:
    // decodeFields would call the null pointer.
    FieldAccess access;
    access.ofTrack = read;
    return access;
}

// No identifier gives null, which fourccColumn shows as "-" and JSON as null.
FieldValue fourcc(const TrackReport& track) {
    if (!track.codecId) return {};
    return toValue(fourCCText(*track.codecId));
}

FieldValue verdict(const TrackReport& track) {
    const std::optional<Verdict> answer = verdictOf(track);
    if (!answer) return {};
    // Building the std::string first makes sure of the text alternative; a bare C string given to
    // a variant that also has bool can be taken as true under C++17's first rules.
    return std::string(verdictName(*answer).word);
}

FieldValue divxInputs(const TrackReport& track) {
    if (!track.divxInputs) return {};
    return track.divxInputs->describe();
}

// STRUCT_C crosses as the eight hex digits every format shows.
FieldAccess structC() {
    // Written by hand because member<> converts only numbers, flags and strings. |required| keeps
    // its default of false, so a track sent without the key decodes with structC none.
    FieldAccess access;
    access.ofTrack = [](const TrackReport& track) -> FieldValue {
        if (!track.structC) return {};
        return rcv::structCText(track.structC->data());
    };
    access.setTrack = [](TrackReport& track, const FieldValue& value) {
        Result<rcv::StructC> parsed = rcv::parseStructC(std::get<std::string>(value));
        // A failed parse is turned into the one exception a setter may throw; decodeFields then
        // puts "struct_c: " before the reason. The member is set only after the parse has
        // succeeded.
        if (!parsed) throw std::out_of_range(parsed.reason());
        track.structC = *parsed;
    };
    return access;
}

// What the text format shows of a value, in the units a user reads: "0.300 s", "340 kb/s",
// "25 fps", "22050 Hz", "2 channels". Null shows nothing, unless the field says otherwise.
bool has(const FieldValue& value) {
    // std::monostate is FieldValue's first alternative, so a default-made value, or a plain {}
    // returned by a reader, counts as null here.
    return !std::holds_alternative<std::monostate>(value);
}

// Call only after has(), and only for a field whose kind is stored as a string: any other
// alternative throws. The reference points into |value| and lives no longer than it does.
const std::string& text(const FieldValue& value) {
    return std::get<std::string>(value);
}

int64_t whole(const FieldValue& value) {
    return std::get<int64_t>(value);
}

std::string asIs(const FieldValue& value) {
    return has(value) ? text(value) : "";
}

// The path never crosses the wire, so fromJson has not put it through printableText; it is handed
// to shownName instead of being shown as asIs would.
std::string name(const FieldValue& value) {
    return has(value) ? shownName(text(value)) : "";
}

std::string inBrackets(const FieldValue& value) {
    return has(value) ? "(" + text(value) + ")" : "";
}

std::string seconds(const FieldValue& value) {
    return has(value) ? format("%.3f s", std::get<double>(value)) : "";
}

// Rounded to the nearest kb/s without adding to the bits first: a parser may send any rate up to
// int64_t's largest, and that plus 500 would overflow.
std::string kilobits(const FieldValue& value) {
    if (!has(value)) return "";
    const int64_t bits = whole(value);
    // 340499 gives 340 and 340500 gives 341; a rate below 500 shows as "0 kb/s". Both rows shown
    // this way are held above zero when decoded, so the remainder is not negative.
    const int64_t kilo = bits / 1000 + (bits % 1000 >= 500 ? 1 : 0);
    return format("%lld kb/s", static_cast<long long>(kilo));
}

std::string number(const FieldValue& value) {
    return has(value) ? std::to_string(whole(value)) : "";
}

// The track's line starts with its index and kind, then its verdict, in columns.
std::string indexColumn(const FieldValue& value) {
    // Padded on the right to two places: 3 takes as much room as 12, while an index from 100 up
    // pushes the rest of its line along.
    return has(value) ? format("%-2lld", static_cast<long long>(whole(value))) : "";
}

std::string kindColumn(const FieldValue& value) {
    // "subtitle" fills the eight places exactly; "attachment" runs two over, as the width pads and
    // does not cut.
    return has(value) ? format("%-8s", text(value).c_str()) : "";
}

std::string verdictColumn(const FieldValue& value) {
    return has(value) ? format("%-13s", text(value).c_str()) : "";
}

// The identifier as the mime command shows it: "0x33564D57  "WMV3"", "none        -".
std::string identifier(const FieldValue& value) {
    // The text for null is padded to ten characters, the width of "0x" and eight digits, so that
    // the next column lines up. codecId is a uint32_t, so the digits never exceed eight; a small
    // one gets leading zeros, 0x55 showing as 0x00000055.
    return has(value) ? format("0x%08llX", static_cast<unsigned long long>(whole(value)))
                      : "none      ";
}

std::string fourccColumn(const FieldValue& value) {
    // Six places hold four characters and their quotes. The temporary string behind c_str() lives
    // until the whole expression ends, which is after format has returned.
    return format("%-6s", has(value) ? quotedText(text(value)).c_str() : "-");
}

std::string miss(const FieldValue& value) {
    // False and null both show nothing here, while JSON keeps them apart. has() must come first,
    // as std::get<bool> throws on null.
    return has(value) && std::get<bool>(value) ? "miss" : "";
}

std::string divx(const FieldValue& value) {
    // Unlike miss, a false is worth showing: null means the question was not asked, false that the
    // answer was no.
    if (!has(value)) return "";
    return std::get<bool>(value) ? "divx supported" : "divx not supported";
}

std::string structCPiece(const FieldValue& value) {
    return has(value) ? "STRUCT_C " + text(value) : "";
}

std::string fps(const FieldValue& value) {
    // Six significant digits without trailing zeros: 25 shows as "25 fps", 30000/1001 as "29.97
    // fps".
    return has(value) ? format("%.6g fps", std::get<double>(value)) : "";
}

std::string hertz(const FieldValue& value) {
    return has(value) ? number(value) + " Hz" : "";
}

std::string channels(const FieldValue& value) {
    // The cast to unsigned relies on the row's kAboveZero, which refuses a negative count when it
    // is decoded; here it would wrap to a huge one.
    return has(value) ? counted(static_cast<uint64_t>(whole(value)), "channel", "channels") : "";
}

using Scope = FieldScope;
using Kind = FieldKind;
using Domain = FieldDomain;
using Source = FieldSource;
// The usual gap between pieces. Some rows use their own: height takes "x", so that 640 and 480
// read "640x480", which is why it must come right after width.
constexpr char kJoin[] = "  ";
// Names for TextForm's ownLine, so that a table row does not end in a bare true or false.
constexpr bool kInLine = false;
constexpr bool kOwnLine = true;

}  // namespace

FieldValue ReportField::of(const FileReport& file, const TrackReport* track) const {
    // A file's field ignores |track|, so encodeReport may pass nullptr for it. A track's field
    // asked without a track answers null.
    if (scope == FieldScope::kFile) return access.ofFile(file);
    return track != nullptr ? access.ofTrack(*track) : FieldValue();
}

// Each fact the report carries, once: where it comes from, what kind of value it is and how the
// text format shows it. JSON writes every field under its key, null where it does not apply;
// CSV a column of each name, a row per track; text the pieces in this order. A field the parser
// finds crosses the wire; its strings are held to printableText there.
const std::vector<ReportField>& reportFields() {
    // Built on the first call and not changed afterwards, so pointers to its elements, which
    // FieldSelection keeps, stay valid. A row lists name, key, scope, kind, source, help, text
    // form, access and domain; a domain left out is kAny. Names are unique in the whole table,
    // keys only within a scope: "duration" is the key of both file_duration and the track's
    // duration.
    static const std::vector<ReportField> fields = {
            // A file's own.
            {"path",
             "path",
             Scope::kFile,
             Kind::kName,
             Source::kFrontEnd,
             "the file's path, as named or as the walk found it",
             {"", name, kInLine},
             member<&FileReport::path>()},
            {"container",
             "container",
             Scope::kFile,
             Kind::kText,
             Source::kParser,
             "FFmpeg's name for the format (avi); vc1test for RCV",
             {kJoin, inBrackets, kInLine},
             member<&FileReport::container>()},
            {"file_duration",
             "duration",
             Scope::kFile,
             Kind::kSeconds,
             Source::kParser,
             "the file's seconds (ffprobe's format.duration)",
             {kJoin, seconds, kInLine},
             member<&FileReport::duration>()},
            {"file_bit_rate",
             "bit_rate",
             Scope::kFile,
             Kind::kWhole,
             Source::kParser,
             "the file's bits per second (format.bit_rate)",
             {kJoin, kilobits, kInLine},
             member<&FileReport::bitRate>(),
             Domain::kAboveZero},
            {"error",
             "error",
             Scope::kFile,
             Kind::kText,
             Source::kParser,
             "why the file could not be probed",
             {": ", asIs, kInLine},
             member<&FileReport::error>()},
            {"problem",
             "problem",
             Scope::kFile,
             Kind::kText,
             Source::kParser,
             "what is wrong with a file read all the same",
             {kJoin, asIs, kOwnLine},
             member<&FileReport::problem>()},
            // Each track's.
            {"index",
             "index",
             Scope::kTrack,
             Kind::kWhole,
             Source::kParser,
             "the track's number in the file",
             {"", indexColumn, kInLine},
             member<&TrackReport::index>(),
             Domain::kFromZero},
            {"kind",
             "kind",
             Scope::kTrack,
             Kind::kText,
             Source::kParser,
             "video, audio, subtitle, data or attachment",
             {kJoin, kindColumn, kInLine},
             member<&TrackReport::kind>()},
            {"verdict",
             "verdict",
             Scope::kTrack,
             Kind::kText,
             Source::kFrontEnd,
             "whether a device takes the track, and why (below)",
             {kJoin, verdictColumn, kInLine},
             ofTrack(verdict)},
            {"codec_id",
             "codec_id",
             Scope::kTrack,
             Kind::kIdentifier,
             Source::kParser,
             "the identifier stored, where of the library's kinds",
             {kJoin, identifier, kInLine},
             member<&TrackReport::codecId>()},
            {"fourcc",
             "fourcc",
             Scope::kTrack,
             Kind::kText,
             Source::kFrontEnd,
             "codec_id's four characters, where all four are printable",
             {kJoin, fourccColumn, kInLine},
             ofTrack(fourcc)},
            {"mime",
             "mime",
             Scope::kTrack,
             Kind::kText,
             Source::kLibrary,
             "FourCC2MIME's answer for codec_id",
             {kJoin, asIs, kInLine},
             member<&TrackReport::mime>()},
            {"miss",
             "miss",
             Scope::kTrack,
             Kind::kFlag,
             Source::kLibrary,
             "whether the library logged its line for codec_id",
             {kJoin, miss, kInLine},
             member<&TrackReport::miss>()},
            {"divx_supported",
             "divx_supported",
             Scope::kTrack,
             Kind::kFlag,
             Source::kLibrary,
             "isDivXSupported's answer, for the six DivX codes",
             {kJoin, divx, kInLine},
             member<&TrackReport::divxSupported>()},
            {"divx_inputs",
             "divx_inputs",
             Scope::kTrack,
             Kind::kText,
             Source::kLibrary,
             "what isDivXSupported read: the property, the marker",
             {" ", inBrackets, kInLine},
             ofTrack(divxInputs)},
            {"struct_c",
             "struct_c",
             Scope::kTrack,
             Kind::kHex,
             Source::kParser,
             "WMV3: STRUCT_C as enc_slm_bs writes it, eight hex digits",
             {kJoin, structCPiece, kInLine},
             structC()},
            {"width",
             "width",
             Scope::kTrack,
             Kind::kWhole,
             Source::kParser,
             "video: the frame's width, as the container stores it",
             {kJoin, number, kInLine},
             member<&TrackReport::width>()},
            {"height",
             "height",
             Scope::kTrack,
             Kind::kWhole,
             Source::kParser,
             "video: the frame's height",
             {"x", number, kInLine},
             member<&TrackReport::height>()},
            {"codec",
             "codec",
             Scope::kTrack,
             Kind::kText,
             Source::kParser,
             "FFmpeg's codec name (codec_name: wmv3, pcm_s16le)",
             {kJoin, asIs, kInLine},
             member<&TrackReport::codec>()},
            {"frame_rate",
             "frame_rate",
             Scope::kTrack,
             Kind::kDecimal,
             Source::kParser,
             "video: frames per second, ffprobe's avg_frame_rate",
             {kJoin, fps, kInLine},
             member<&TrackReport::frameRate>(),
             Domain::kAboveZero},
            {"sample_rate",
             "sample_rate",
             Scope::kTrack,
             Kind::kWhole,
             Source::kParser,
             "audio: samples per second",
             {kJoin, hertz, kInLine},
             member<&TrackReport::sampleRate>(),
             Domain::kAboveZero},
            {"channels",
             "channels",
             Scope::kTrack,
             Kind::kWhole,
             Source::kParser,
             "audio: the number of channels",
             {kJoin, channels, kInLine},
             member<&TrackReport::channels>(),
             Domain::kAboveZero},
            {"duration",
             "duration",
             Scope::kTrack,
             Kind::kSeconds,
             Source::kParser,
             "the track's seconds, where the container gives them",
             {kJoin, seconds, kInLine},
             member<&TrackReport::duration>()},
            {"bit_rate",
             "bit_rate",
             Scope::kTrack,
             Kind::kWhole,
             Source::kParser,
             "the track's bits per second, where the container says",
             {kJoin, kilobits, kInLine},
             member<&TrackReport::bitRate>(),
             Domain::kAboveZero},
            {"language",
             "language",
             Scope::kTrack,
             Kind::kText,
             Source::kParser,
             "the container's language tag (tags.language: eng)",
             {kJoin, asIs, kInLine},
             member<&TrackReport::language>()},
    };
    return fields;
}

FieldSelection FieldSelection::all() {
    FieldSelection selection;
    // Bound by reference on purpose: the address kept must be the table's element, not that of a
    // copy gone at the next step.
    for (const ReportField& field : reportFields()) selection.fields.push_back(&field);
    return selection;
}

Result<FieldSelection> FieldSelection::parse(const std::string& names) {
    // One flag for each row of the table. Marking first and collecting afterwards puts the result
    // in table order and drops repeats: "codec,miss,codec" gives miss, then codec.
    std::vector<bool> chosen(reportFields().size());
    // The <= lets an empty last word be seen: in "codec," the second round starts at 6, the
    // string's size, and its empty word is refused. An empty string is refused the same way, so a
    // selection that parses holds at least one field.
    for (size_t start = 0; start <= names.size();) {
        // With no comma left, find gives npos, cut here to the string's size so that the next
        // start lies past the end and the loop stops. Without the cut, npos + 1 would wrap to 0
        // and the loop would begin again.
        const size_t comma = std::min(names.find(',', start), names.size());
        const std::string word = names.substr(start, comma - start);
        start = comma + 1;
        // A plain search by name, not by JSON key, and an exact one: case counts, and the space in
        // "codec, mime" makes the second word unknown.
        size_t at = 0;
        while (at < chosen.size() && word != reportFields()[at].name) ++at;
        // One unknown word fails the whole list, whatever matched before it.
        if (at == chosen.size()) {
            return Result<FieldSelection>::failure(
                    quotedText(word) +
                            " is not a field (expected names from quendra probe --fields help, "
                            "with commas between them)",
                    FailureKind::kUsage);
        }
        chosen[at] = true;
    }
    FieldSelection selection;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i]) selection.fields.push_back(&reportFields()[i]);
    }
    return selection;
}

// False for a selection with no fields, as for one whose fields are all of the other scope.
bool FieldSelection::any(FieldScope scope) const {
    for (const ReportField* field : fields) {
        if (field->scope == scope) return true;
    }
    return false;
}

std::string fieldList() {
    std::string list;
    for (const ReportField& field : reportFields()) {
        // The longest name, divx_supported, has 14 characters, so 15 places keep the scopes in one
        // column; a longer name needs a wider one.
        list += format("%-15s %-6s %s\n", field.name,
                       field.scope == FieldScope::kFile ? "file" : "track", field.help);
    }
    // The verdict row's help ends in "(below)", which points to this list, so it has to follow the
    // fields.
    list += "\nA verdict is one of:\n";
    for (const VerdictName& verdict : verdicts()) {
        list += format("  %-14s %s\n", verdict.word, verdict.help);
    }
    return list;
}

}  // namespace quendra_tool
