// SPDX-License-Identifier: Apache-2.0
#include <string.h>

#include <algorithm>

#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// A line made of the pieces each field's text form gives, each joined to the one before it as
// the field says; the first piece of a line stands alone.
class Line {
  public:
    void add(const TextForm& form, const FieldValue& value) {
        const std::string piece = form.show(value);
        if (piece.empty()) return;
        if (!mText.empty()) mText += form.before;
        mText += piece;
    }
    bool empty() const { return mText.empty(); }
    // The line, without the blanks a column's padding leaves at its end.
    std::string text() const { return mText.substr(0, mText.find_last_not_of(' ') + 1); }

  private:
    std::string mText;
};

class TextWriter : public ReportWriter {
  public:
    using ReportWriter::ReportWriter;

    std::string end(const Totals& totals) override {
        return totals.files > 1 ? "\n" + textSummary(totals) : "";
    }

  protected:
    void beginFile() override {
        mHead = Line();
        mUnder.clear();
        mTracks.clear();
    }
    void beginTrack() override { mTrack = Line(); }
    void field(const ReportField& field, const FieldValue& value) override {
        if (field.scope == FieldScope::kTrack) {
            mTrack.add(field.text, value);
        } else if (field.text.ownLine) {
            const std::string piece = field.text.show(value);
            if (!piece.empty()) mUnder += "  " + piece + "\n";
        } else {
            mHead.add(field.text, value);
        }
    }
    void endTrack() override { mTracks += "  " + mTrack.text() + "\n"; }
    std::string endFile() override {
        return (mHead.empty() ? "" : mHead.text() + "\n") + mTracks + mUnder;
    }

  private:
    Line mHead, mTrack;
    std::string mTracks, mUnder;
};

// A file's block starts with its path whatever --fields chose, as ripgrep heads a file's lines
// with its name: without it, one file's tracks would run into the next file's.
FieldSelection headedByPath(FieldSelection fields) {
    const auto path =
            std::find_if(reportFields().begin(), reportFields().end(),
                         [](const ReportField& field) { return strcmp(field.name, "path") == 0; });
    if (std::find(fields.fields.begin(), fields.fields.end(), &*path) == fields.fields.end()) {
        fields.fields.insert(fields.fields.begin(), &*path);
    }
    return fields;
}

}  // namespace

std::unique_ptr<ReportWriter> makeTextWriter(const FieldSelection& fields) {
    return std::make_unique<TextWriter>(headedByPath(fields));
}

std::string textSummary(const Totals& totals) {
    return counted(totals.files, "file", "files") + ", " +
           counted(totals.tracks, "track", "tracks") + ", " +
           counted(totals.misses, "miss", "misses") +
           format(", DivX %zu supported and %zu not, ", totals.divxSupported, totals.divxRefused) +
           counted(totals.failed, "file", "files") + " failed\n";
}

}  // namespace quendra_tool
