// SPDX-License-Identifier: Apache-2.0
extern "C" {
#include <libavutil/base64.h>
}

#include <nlohmann/json.hpp>

#include "FieldJson.h"
#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {
namespace {

using Json = nlohmann::ordered_json;

std::string base64(const std::string& bytes) {
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    av_base64_encode(&text[0], static_cast<int>(text.size()),
                     reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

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
    void endTrack() override { mTracks.push_back(std::move(mTrack)); }
    std::string endFile() override {
        if (fields().any(FieldScope::kTrack)) mFile["tracks"] = std::move(mTracks);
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
