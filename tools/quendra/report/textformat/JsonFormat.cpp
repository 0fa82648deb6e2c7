// SPDX-License-Identifier: Apache-2.0
#include <nlohmann/json.hpp>

#include "FieldJson.h"
#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {
namespace {

using Json = nlohmann::ordered_json;

// RFC 4648's base64, padded: the front end that writes reports links no demuxer library.
std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each three bytes, or part of three, become four characters: 4 bytes reserve (4 + 2) / 3 * 4
    // = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = bytes.size() - at;
        // Through uint8_t because char may be signed: a byte from 0x80 up would otherwise widen
        // with ones in its high bits.
        uint32_t group = uint32_t{static_cast<uint8_t>(bytes[at])} << 16;
        if (left > 1) group |= uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8;
        if (left > 2) group |= static_cast<uint8_t>(bytes[at + 2]);
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        // One byte left gives two digits and two pads, two bytes give three digits and one: "M"
        // becomes "TQ==".
        text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
        text += left > 2 ? kDigits[group & 63] : '=';
    }
    return text;
}

// Gathers a file's fields into one object; ordered_json keeps the keys in the order the fields are
// handed over.
class JsonWriter : public ReportWriter {
  public:
    using ReportWriter::ReportWriter;

  protected:
    void beginFile() override {
        mFile = Json::object();
        mTracks = Json::array();
    }
    void beginTrack() override { mTrack = Json::object(); }
    void field(const ReportField& field, const FieldValue& value) override {
        Json& object = field.scope == FieldScope::kFile ? mFile : mTrack;
        object[field.key] = fieldJson<Json>(value);
        if (field.kind == FieldKind::kName) {
            // A name is bytes: where they are not UTF-8, its text takes U+FFFD for them and
            // these are the bytes themselves.
            const std::string* name = std::get_if<std::string>(&value);
            object[std::string(field.key) + "_bytes"] =
                    name != nullptr && !isValidUtf8(*name) ? Json(base64(*name)) : Json(nullptr);
        }
    }
    // This leaves mTrack moved from; beginTrack gives it a new object before the next track's
    // fields.
    void endTrack() override { mTracks.push_back(std::move(mTrack)); }
    std::string endFile() override {
        // With a track field chosen, a file without tracks still gets an empty array; with none
        // chosen, the key is left out.
        if (fields().any(FieldScope::kTrack)) mFile["tracks"] = std::move(mTracks);
        // An indent of -1 keeps the object on one line, and the replace handler writes U+FFFD for
        // invalid UTF-8, where the default one would throw.
        return mFile.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    }

  private:
    Json mFile, mTrack, mTracks;
};

}  // namespace

std::unique_ptr<ReportWriter> makeJsonWriter(const FieldSelection& fields) {
    return std::make_unique<JsonWriter>(fields);
}

}  // namespace quendra_tool
