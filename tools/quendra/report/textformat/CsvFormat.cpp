// SPDX-License-Identifier: Apache-2.0
#include <string.h>

#include <vector>

#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// RFC 4180: records end in CRLF, and a field with a comma, a double quote, CR or LF goes in
// double quotes, its quotes doubled.
constexpr char kRecordEnd[] = "\r\n";

// A spreadsheet runs a cell that starts with one of these as a formula: a file named
// =HYPERLINK(...) would become a live link. Such a cell gets a leading apostrophe, which
// spreadsheets take as "text follows" and do not show.
constexpr char kFormulaStarts[] = "=+-@\t\r";

std::string quoted(const std::string& value) {
    const bool formula = !value.empty() && strchr(kFormulaStarts, value[0]) != nullptr;
    std::string text = formula ? "'" + value : value;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A value as a spreadsheet takes it: text, and numbers that stay what they are.
std::string cell(FieldKind kind, const FieldValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return "";
    switch (kind) {
        case FieldKind::kText:
            return std::get<std::string>(value);
        case FieldKind::kName:
            // A spreadsheet takes text: a name's bytes that are not UTF-8, or that a terminal
            // would act on, come out as U+FFFD (JSON's "path_bytes" keeps the exact bytes).
            return replaceUnprintable(std::get<std::string>(value));
        case FieldKind::kWhole:
            return std::to_string(std::get<int64_t>(value));
        case FieldKind::kIdentifier:
            // Hex with its 0x, so that a spreadsheet keeps the digits as text: "06094801" would
            // lose its zero and "4E000101" would become a number in exponent form.
            return format("0x%08llX", static_cast<unsigned long long>(std::get<int64_t>(value)));
        case FieldKind::kSeconds:
            return format("%.6f", std::get<double>(value));  // as ffprobe writes a duration
        case FieldKind::kDecimal:
            return shortestDecimal(std::get<double>(value));
        case FieldKind::kFlag:
            return std::get<bool>(value) ? "true" : "false";
        case FieldKind::kHex:
            return "0x" + std::get<std::string>(value);
    }
    return "";
}

std::string record(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i == 0 ? "" : ",") + quoted(cells[i]);
    return line + kRecordEnd;
}

class CsvWriter : public ReportWriter {
  public:
    using ReportWriter::ReportWriter;

    std::string begin() override {
        std::vector<std::string> names;
        for (const ReportField* field : fields().fields) names.push_back(field->name);
        return record(names);
    }

  protected:
    void beginFile() override {
        mFileCells.clear();
        mRows.clear();
    }
    void beginTrack() override { mTrackCells = mFileCells; }
    void field(const ReportField& field, const FieldValue& value) override {
        (field.scope == FieldScope::kFile ? mFileCells : mTrackCells)
                .push_back(cell(field.kind, value));
    }
    void endTrack() override { mRows += record(mTrackCells); }
    std::string endFile() override {
        if (!mRows.empty()) return mRows;
        // A file with no tracks is one row: its own cells, and the tracks' empty.
        mFileCells.resize(fields().fields.size());
        return record(mFileCells);
    }

  private:
    std::vector<std::string> mFileCells, mTrackCells;
    std::string mRows;
};

}  // namespace

std::unique_ptr<ReportWriter> makeCsvWriter(const FieldSelection& fields) {
    return std::make_unique<CsvWriter>(fields);
}

}  // namespace quendra_tool
