// SPDX-License-Identifier: Apache-2.0
// The tool's own parsers, name quoting and RCV reader, held directly by tables of cases: the
// modules as the commands use them, without a process per case.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ByteSink.h"
#include "ByteSource.h"
#include "Deadline.h"
#include "FrameStream.h"
#include "Identifier.h"
#include "InputFile.h"
#include "Numbers.h"
#include "OutputNames.h"
#include "RcvFormat.h"
#include "RcvReader.h"
#include "RcvWriter.h"
#include "Text.h"

using quendra_tool::ByteSource;
using quendra_tool::Result;

namespace {

// A text of four characters that is not a number packs into a word with its first character in the
// lowest byte: "WMV3" is 57 4D 56 33, so 0x33564D57. Digits, or hex after 0x, give the number
// itself. A refusal must open with the quoted text and name its cause.
TEST(IdentifierParser, ReadsWhatAUserTypes) {
    struct Case {
        std::string text;
        uint32_t value;       // when it parses
        const char* refused;  // otherwise, what the reason says
    };
    // The 0x prefix wins over the four-character reading: "0xZZ" and "0x+5" are four characters
    // long, yet they are refused as bad numbers and not packed as codes. The 600 zeros before "55"
    // show that the limit is on the value and not on the number of digits, and "4294967296" is the
    // first value over it.
    const Case cases[] = {
            {"WMV3", 0x33564D57, nullptr},
            {"APE ", 0x20455041, nullptr},
            {"avc1", 0x31637661, nullptr},
            {"85", 85, nullptr},
            {"0x55", 0x55, nullptr},
            {"0X55", 0x55, nullptr},
            {"157519", 0x2674F, nullptr},
            {"4294967295", 0xFFFFFFFF, nullptr},
            {"0xFFFFFFFF", 0xFFFFFFFF, nullptr},
            {"0x" + std::string(600, '0') + "55", 0x55, nullptr},
            {"1234", 1234, nullptr},  // four digits: a number, not a code
            {"DivX", 0x58766944, nullptr},
            {"ABCDE", 0, "is not an identifier"},
            {"WMV", 0, "is not an identifier"},
            {"", 0, "is not an identifier"},
            {"4294967296", 0, "is over 32 bits"},
            {"0x100000000", 0, "is over 32 bits"},
            {"99999999999999999999999", 0, "is over 32 bits"},
            {"0x", 0, "is not a number"},
            {"0xZZ", 0, "is not a number"},
            {"0x+5", 0, "is not a number"},
            {"0x-5", 0, "is not a number"},
            {"+85", 0, "is not an identifier"},
            {"-1", 0, "is not an identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quendra_tool::quotedText(c.text));
        Result<uint32_t> parsed = quendra_tool::parseIdentifier(c.text);
        if (c.refused == nullptr) {
            // ASSERT leaves the test at the first wrong outcome, because the next line
            // dereferences the result and that needs a value. The same holds below, where reason()
            // is read only once the parse is known to have failed.
            ASSERT_TRUE(parsed) << parsed.reason();
            EXPECT_EQ(*parsed, c.value);
        } else {
            ASSERT_FALSE(parsed) << *parsed;
            EXPECT_NE(parsed.reason().find(c.refused), std::string::npos) << parsed.reason();
            // rfind with position 0 can match only at the very start, so the comparison with 0
            // means "begins with".
            EXPECT_EQ(parsed.reason().rfind(quendra_tool::quotedText(c.text), 0), 0u)
                    << "the reason starts with the value, quoted";
        }
    }
}

TEST(NumberParsers, TakeDigitsOnlyAndSayWhatIsExpected) {
    struct Case {
        std::string text;
        uint32_t max;
        bool parses;
        uint32_t value;
    };
    // The limit itself is taken and one more is refused, for 10 as for 2147483647. Leading zeros
    // are fine ("007" is 7), but a space, a sign or a 0x prefix is not, even in "-0". The last
    // field means nothing in the rows that do not parse.
    for (const Case& c :
         {Case{"0", 10, true, 0}, Case{"10", 10, true, 10}, Case{"11", 10, false, 0},
          Case{"007", 10, true, 7}, Case{" 7", 10, false, 0}, Case{"7 ", 10, false, 0},
          Case{"+7", 10, false, 0}, Case{"-0", 10, false, 0}, Case{"0x7", 10, false, 0},
          Case{"", 10, false, 0}, Case{"2147483647", 2147483647, true, 2147483647},
          Case{"2147483648", 2147483647, false, 0}}) {
        SCOPED_TRACE(c.text);
        // The last argument is the noun the refusal uses, which is how "is not a size" comes about
        // below.
        Result<uint32_t> parsed = quendra_tool::parseDecimal(c.text, c.max, "a size");
        ASSERT_EQ(static_cast<bool>(parsed), c.parses);
        if (parsed) {
            EXPECT_EQ(*parsed, c.value);
        } else {
            // The searched text stops before the upper bound, since that number changes with the
            // row's max.
            EXPECT_NE(parsed.reason().find("is not a size (expected a number from 0 to"),
                      std::string::npos);
        }
    }
    // Eight hex digits of either case, with or without 0x, become four bytes in the order they are
    // written: "4F" is byte 0 and "11" is byte 3, with no byte swapping.
    Result<quendra_tool::rcv::StructC> structC = quendra_tool::rcv::parseStructC("0x4FF91a11");
    ASSERT_TRUE(structC);
    EXPECT_EQ((*structC)[0], 0x4F);
    EXPECT_EQ((*structC)[3], 0x11);
    // In turn: seven digits, nine digits, a letter that is no hex digit, a prefix with nothing
    // after it, and nothing at all. The last has the right length of eight characters, so only a
    // check of each character refuses its plus sign.
    for (const char* bad : {"4FF91A1", "4FF91A111", "4FF91G11", "0x", "", "+FF91A11"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(quendra_tool::rcv::parseStructC(bad));
    }
}

// --timeout's seconds, with a fraction if wanted, as milliseconds; the reason a file is given up
// says the time as it was typed.
TEST(NumberParsers, SecondsTakeFractions) {
    struct Case {
        std::string text;
        std::optional<uint64_t> milliseconds;  // none: refused
        const char* reason;                    // Deadline's, for a time that parses
    };
    // A time above zero does not round down to zero: 0.0001 s is a tenth of a millisecond and
    // becomes 1 ms. The limit holds for the fraction too, so 86400 passes and 86400.5 does not.
    // Exponents, "inf", "nan" and a decimal comma are refused, though some general number parsers
    // take them.
    const Case cases[] = {
            {"60", 60000, "gave up after 60 s"},    {"1.5", 1500, "gave up after 1.5 s"},
            {"0.25", 250, "gave up after 0.25 s"},  {"0", 0, nullptr},
            {"0.0001", 1, "gave up after 0.001 s"}, {"86400", 86400000, "gave up after 86400 s"},
            {"86400.5", std::nullopt, nullptr},     {"-1", std::nullopt, nullptr},
            {"+1", std::nullopt, nullptr},          {"1e3", std::nullopt, nullptr},
            {"inf", std::nullopt, nullptr},         {"nan", std::nullopt, nullptr},
            {"1,5", std::nullopt, nullptr},         {"", std::nullopt, nullptr},
            {".", std::nullopt, nullptr},           {" 1", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The limit is given in seconds while the result is in milliseconds, so the largest value
        // that can come back here is 86400000.
        Result<uint64_t> parsed = quendra_tool::parseSeconds(c.text, 86400);
        ASSERT_EQ(static_cast<bool>(parsed), c.milliseconds.has_value()) << parsed.reason();
        if (!parsed) {
            EXPECT_NE(parsed.reason().find("is not a number of seconds (expected 0 to 86400"),
                      std::string::npos);
            // A refused time has no value to compare and no deadline to build.
            continue;
        }
        EXPECT_EQ(*parsed, *c.milliseconds);
        if (c.reason != nullptr) {
            // The deadline is handed milliseconds and not the text, so its words are rebuilt from
            // the number: 1500 gives "1.5 s" and 250 gives "0.25 s", without trailing zeros. That
            // is why "0.0001" comes back as 0.001 s.
            EXPECT_EQ(quendra_tool::Deadline::after(std::chrono::milliseconds(*parsed)).reason(),
                      c.reason);
        }
    }
}

// The phrases the tool builds of counts and lists, in the grammar a reader expects.
TEST(Words, CountsAndListsReadAsEnglish) {
    // Zero takes the plural, and the caller passes both forms whole, so a phrase such as "frame
    // records" needs no rule for its ending.
    EXPECT_EQ(quendra_tool::counted(0, "frame", "frames"), "0 frames");
    EXPECT_EQ(quendra_tool::counted(1, "frame", "frames"), "1 frame");
    EXPECT_EQ(quendra_tool::counted(2, "frame record", "frame records"), "2 frame records");
    // The last two words are joined by "or" without a comma before it, and earlier ones by commas.
    // A single word stands alone.
    EXPECT_EQ(quendra_tool::wordList({"text"}), "text");
    EXPECT_EQ(quendra_tool::wordList({"text", "json"}), "text or json");
    EXPECT_EQ(quendra_tool::wordList({"text", "json", "csv"}), "text, json or csv");
}

// A value from outside, as a report holds it: one line of UTF-8, every byte that is not
// printable U+FFFD, never longer than its bound but for the ellipsis that says it was cut.
TEST(PrintableText, EveryByteIsShownAsOneLineOfUtf8) {
    constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        std::string text;
        size_t bound;
        std::string shown;
    } cases[] = {
            {"plain", 512, "plain"},
            {"caf\xC3\xA9", 512, "caf\xC3\xA9"},
            {"a\xFF"
             "b",
             512, "a" + std::string(kReplacement) + "b"},
            {"\xC0\xAF", 512, std::string(kReplacement) + kReplacement},  // overlong '/'
            {"\xED\xA0\x80", 512, std::string(kReplacement) + kReplacement + kReplacement},
            {"a\nb\rc\td", 512,
             "a" + std::string(kReplacement) + "b" + kReplacement + "c" + kReplacement + "d"},
            {"\xC2\x85", 512, kReplacement},  // NEL, a C1 line end
            {"abcdef", 4, "abcd\xE2\x80\xA6"},
            {"ab\xC3\xA9", 3, "ab\xE2\x80\xA6"},  // never half a character
            {"abcd", 4, "abcd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quendra_tool::printableText(c.text, c.bound), c.shown) << c.text;
    }
}

// rcv --output-dir names each track's file by the input's last name and the track: the name
// never leaves the folder, and says where the track came from.
TEST(OutputNames, ATrackIsNamedByItsInputAndIndex) {
    struct Case {
        std::string input;
        uint32_t track;
        const char* name;
    };
    const Case cases[] = {
            {"clips/talk.asf", 1, "talk.1.rcv"},
            {"talk.asf", 0, "talk.0.rcv"},
            {"talk", 3, "talk.3.rcv"},
            {"/a/b/two.dots.mkv", 12, "two.dots.12.rcv"},
            {"clips/.hidden", 1, ".hidden.1.rcv"},  // a leading dot is no extension
            {"clips/.hidden.avi", 1, ".hidden.1.rcv"},
            {"talk.rcv", 0, "talk.0.rcv"},  // never the input's own name
            {"clips/talk.asf/", 1, "talk.1.rcv"},
            {"a b\n\xFF.asf", 2, "a b\n\xFF.2.rcv"},  // any byte but '/' stays
            {"..", 0, "track.0.rcv"},
            {"clips/.", 0, "track.0.rcv"},
            {"/", 0, "track.0.rcv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(quendra_tool::rcvNameInFolder(c.input, c.track), c.name);
    }
}

// Holds the two ways of showing a file name against each other, along with the quoting and the
// UTF-8 check that go with them. shownName gives text a shell can read back, and printableMessage
// puts \xNN in place of the bytes it will not show.
TEST(NameQuoting, ShowsNamesAsLsDoesAndMessagesWithoutControlBytes) {
    struct Case {
        std::string name;
        std::string shown;    // shownName, as `ls --quoting-style=shell-escape`
        std::string message;  // printableMessage
    };
    // A name with nothing to escape stays bare, even with a space or an apostrophe. One bad byte
    // puts the whole name in quoted pieces, with the byte in octal: 0x1B becomes $'\033'. The pair
    // C2 9B is valid UTF-8 but encodes a control character, so it is escaped as well. The
    // surrogate and overlong forms are not valid UTF-8 and are escaped byte by byte.
    const Case cases[] = {
            {"plain name.wav", "plain name.wav", "plain name.wav"},
            {"caf\xc3\xa9.wav", "caf\xc3\xa9.wav", "caf\xc3\xa9.wav"},
            {"it's.wav", "it's.wav", "it's.wav"},
            {"new\nline.wav", "'new'$'\\n''line.wav'", "new\\x0Aline.wav"},
            {"it's\n.wav", "'it'\\''s'$'\\n''.wav'", "it's\\x0A.wav"},
            {"esc\x1b[31m.wav", "'esc'$'\\033''[31m.wav'", "esc\\x1B[31m.wav"},
            {"bad\xfe.wav", "'bad'$'\\376''.wav'", "bad\\xFE.wav"},
            {"c1\xc2\x9b.wav", "'c1'$'\\302\\233''.wav'", "c1\\xC2\\x9B.wav"},
            {"tab\t.wav", "'tab'$'\\t''.wav'", "tab\\x09.wav"},
            {"del\x7f", "'del'$'\\177'", "del\\x7F"},
            {"\xed\xa0\x80surrogate", "$'\\355\\240\\200''surrogate'", "\\xED\\xA0\\x80surrogate"},
            {"\xc0\xafoverlong", "$'\\300\\257''overlong'", "\\xC0\\xAFoverlong"},
            {"\xe0\x80\xafoverlong", "$'\\340\\200\\257''overlong'", "\\xE0\\x80\\xAFoverlong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(quendra_tool::shownName(c.name), c.shown);
        EXPECT_EQ(quendra_tool::printableMessage(c.name), c.message);
        const bool escaped = c.shown != c.name;
        // An escaped name already carries its shell quotes, so quotedName adds double quotes only
        // to a name that is shown as it is.
        EXPECT_EQ(quendra_tool::quotedName(c.name), escaped ? c.shown : "\"" + c.name + "\"");
        // This shortcut holds for the names in this table only: the invalid ones are those with a
        // byte FE, ED, C0 or E0 in them. ED and E0 also begin valid characters, so a new row with
        // such a character needs another way to say what is expected.
        EXPECT_EQ(quendra_tool::isValidUtf8(c.name),
                  c.name.find_first_of("\xfe\xed\xc0\xe0") == std::string::npos);
    }
    // Tab and newline stay, while the escape byte and the stray FF each become U+FFFD, which is EF
    // BF BD. The literals are split before the "d" because a hex escape would otherwise take that
    // letter as one more digit.
    EXPECT_EQ(quendra_tool::replaceUnprintable("a\tb\nc\x1b"
                                               "d\xff"),
              "a\tb\nc\xef\xbf\xbd"
              "d\xef\xbf\xbd");
    // A value in a message: quotes, backslashes and every byte that is not printable ASCII as
    // \xNN, so that the quotes end where the value does.
    EXPECT_EQ(quendra_tool::quotedText("a\"b\\c\n\x7f\xc3\xa9"),
              "\"a\\x22b\\x5Cc\\x0A\\x7F\\xC3\\xA9\"");
}

// A file a walk found is read only while it is still a regular file: one that turned into a FIFO
// since the walk looked is refused at once, without waiting for a writer.
TEST(InputFile, AWalkedFileThatIsNoLongerRegularIsRefused) {
    // mkdtemp writes the name it picks over the X's, so this has to be a writable array.
    char name[] = "/tmp/quendra-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string fifo = std::string(name) + "/f";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    quendra_tool::InputFile walked;
    // O_NONBLOCK lets the open of a FIFO for reading return at once when nobody has it open for
    // writing. Without it the test would hang here, before adopt() could look at the kind of file.
    const Result<void> adopted = walked.adopt(
            android::base::unique_fd(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
            quendra_tool::FileKind::kRegularOnly);
    ASSERT_FALSE(adopted);
    EXPECT_EQ(adopted.reason(), "not a regular file");
    // The FIFO goes first, since rmdir removes only an empty directory.
    unlink(fifo.c_str());
    rmdir(name);
}

// Bytes from memory, given out |step| at a time: readers must not lean on a read filling its
// buffer.
class Bytes : public ByteSource {
  public:
    // With the default step a read is bounded only by what the caller asks for and what is left.
    explicit Bytes(std::string data, size_t step = SIZE_MAX)
        : mData(std::move(data)), mStep(step) {}

  protected:
    ssize_t readSome(void* buffer, size_t size) override {
        // The smallest of the request, the step and the rest of the data. With ten bytes, a step
        // of 3 and requests of 5, the reads give 3, 3, 3 and 1, then 0, which stands for the end
        // of the data. mAt never passes the data's size, so the subtraction cannot wrap.
        const size_t n = std::min({size, mStep, mData.size() - mAt});
        memcpy(buffer, mData.data() + mAt, n);
        mAt += n;
        return static_cast<ssize_t>(n);
    }

  private:
    std::string mData;
    size_t mStep;
    size_t mAt = 0;
};

// The lowest byte comes first whatever the byte order of the machine: 144 gives 90 00 00 00.
std::string le32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Builds a sequence-layer header, 36 bytes long when STRUCT_C has 4. Height comes before width.
// structCSize must be at least 4, or the length of the 0x77 padding wraps around, so the cases
// with a bad size patch bytes 4 to 7 of a good header instead. The frame count at the front stays
// 3 however many records follow.
std::string header(uint32_t structCSize = 4, uint8_t marker = 0xC5, uint32_t structB = 12) {
    return le32(3).substr(0, 3) + static_cast<char>(marker) + le32(structCSize) +
           std::string("\x4F\xF9\x1A\x11", 4) + std::string(structCSize - 4, '\x77') + le32(144) +
           le32(176) + le32(structB) + std::string(8, '\0') + le32(25);
}

// The top bit of the size word marks a key frame and the low bits hold the size, so a key frame of
// 10 bytes starts with 0A 00 00 80. The time and the payload follow.
std::string record(uint32_t size, bool key, uint32_t time, char fill) {
    return le32(size | (key ? 0x80000000u : 0)) + le32(time) + std::string(size, fill);
}

TEST(RcvReader, ReadsRecordByRecordAsTheFileHasThem) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* refused;  // the header's reason, or nullptr
        size_t records;       // whole records
        bool truncated;
        uint32_t structCSize = 4;
    };
    // The sizes include an empty record and one of 70000 bytes. The header counts 3 frames and
    // four are still expected, so the reader has to go by the records that are there.
    const std::string body = record(10, true, 0, 'a') + record(3, false, 41, 'b') +
                             record(0, false, 83, 'c') + record(70000, true, 125, 'd');
    // Where a record is cut, only those before it count: losing the last byte leaves 3, and 8 + 10
    // + 5 bytes hold the first record and five of the next one's eight header bytes. In 0xFF00000A
    // bit 31 still means a key frame and the size is still 10; substr(4) drops the size word it
    // replaces.
    const Case cases[] = {
            {"four records", header() + body, nullptr, 4, false},
            {"a 5-byte STRUCT_C", header(5) + body, nullptr, 4, false, 5},
            {"no records", header(), nullptr, 0, false},
            // Bits 24 to 30 are reserved: the size is the word's low 24 bits.
            {"reserved bits set in a size word", header() + le32(0xFF00000A) + body.substr(4),
             nullptr, 4, false},
            {"cut inside a record's bytes", header() + body.substr(0, body.size() - 1), nullptr, 3,
             true},
            {"cut inside a record's header", header() + body.substr(0, 8 + 10 + 5), nullptr, 1,
             true},
            {"a header of 35 bytes", header().substr(0, 35), "cut short: 35 of 36 bytes", 0, false},
            {"a header of 7 bytes", header().substr(0, 7), "shorter than a sequence-layer header",
             0, false},
            {"version 1", header(4, 0x85), "RCV version 1 (0x85) is not supported", 0, false},
            {"another marker", header(4, 0x42), "byte 3 is 0x42, not 0xC5", 0, false},
            {"STRUCT_B's size word", header(4, 0xC5, 11), "STRUCT_B's size word is 11", 0, false},
            {"a STRUCT_C of 3 bytes", header().replace(4, 4, le32(3)), "less than 4", 0, false},
            {"a STRUCT_C of 2^31 bytes", header().replace(4, 4, le32(0x7FFFFFFF)),
             "more than a sequence-layer header holds", 0, false},
    };
    for (const Case& c : cases) {
        // Each case runs with reads as large as asked for, of one byte, and of seven, which falls
        // across the 4-byte fields. The outcome must not depend on the step.
        for (size_t step : {SIZE_MAX, size_t{1}, size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(step));
            Bytes source(c.bytes, step);
            quendra_tool::rcv::RcvReader reader(source);
            Result<quendra_tool::rcv::StoredHeader> stored = reader.readHeader();
            if (c.refused != nullptr) {
                ASSERT_FALSE(stored);
                EXPECT_NE(stored.reason().find(c.refused), std::string::npos) << stored.reason();
                // No records are looked for after a header that was refused.
                continue;
            }
            ASSERT_TRUE(stored) << stored.reason();
            EXPECT_EQ(stored->structCSize, c.structCSize);
            EXPECT_EQ(stored->width, 176u);
            EXPECT_EQ(stored->height, 144u);
            EXPECT_EQ(stored->frameRate, 25u);
            // Only the first four bytes are printed, so the case with a 5-byte STRUCT_C gives the
            // same text and its 0x77 does not show.
            EXPECT_EQ(quendra_tool::rcv::structCText(stored->structC.data()), "4FF91A11");

            const std::vector<quendra_tool::rcv::FrameRecord> expected = {
                    {10, true, 0}, {3, false, 41}, {0, false, 83}, {70000, true, 125}};
            const char fills[] = {'a', 'b', 'c', 'd'};
            quendra_tool::rcv::FrameRecord got;
            std::vector<uint8_t> payload;
            size_t i = 0;
            Result<bool> next = true;
            // The loop ends in two ways: a result holding false is the end of the records, and a
            // failed result is an error. next is declared outside so that the failure can be
            // examined afterwards.
            while ((next = reader.next(&got, &payload)) && *next) {
                // Guards the indexing below, should the reader return more records than were
                // written.
                ASSERT_LT(i, expected.size());
                EXPECT_EQ(got.size, expected[i].size);
                EXPECT_EQ(got.key, expected[i].key);
                EXPECT_EQ(got.time, expected[i].time);
                // The payload vector is reused from record to record, so comparing it whole also
                // shows that it shrinks, from 10 bytes to 3 and then to none.
                EXPECT_EQ(payload, std::vector<uint8_t>(expected[i].size, fills[i]));
                ++i;
            }
            EXPECT_EQ(i, c.records);
            EXPECT_EQ(reader.records(), c.records);
            EXPECT_EQ(reader.truncated(), c.truncated);
            if (c.truncated) {
                ASSERT_FALSE(next);
                // The reason counts records from one, so with 3 whole records the cut one is
                // number 4.
                EXPECT_NE(next.reason().find("ends inside frame record " +
                                             std::to_string(c.records + 1)),
                          std::string::npos)
                        << next.reason();
            }
        }
    }
}

// A frame record's header reads back as it was written, and is read as FFmpeg's vc1test demuxer
// reads it: the size from the word's low 24 bits, the key flag from bit 31, bits 24 to 30 passed
// over (and told apart, for the stream that holds them to 0).
TEST(RcvFormat, AFrameRecordHeaderReadsAsItWasWritten) {
    using quendra_tool::rcv::FrameRecord;
    struct Case {
        uint8_t bytes[8];
        FrameRecord record;
        uint32_t reserved;
    };
    const Case cases[] = {
            {{0, 0, 0, 0, 0, 0, 0, 0}, {0, false, 0}, 0},
            {{0x10, 0, 0, 0x80, 40, 0, 0, 0}, {16, true, 40}, 0},
            {{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF},
             {0xFFFFFF, false, 0xFFFFFFFF},
             0x7F000000},
            {{0x01, 0x02, 0x03, 0x81, 0x04, 0x03, 0x02, 0x01},
             {0x030201, true, 0x01020304},
             0x01000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const FrameRecord read = quendra_tool::rcv::readFrameRecordHeader(c.bytes);
        EXPECT_EQ(read.size, c.record.size);
        EXPECT_EQ(read.key, c.record.key);
        EXPECT_EQ(read.time, c.record.time);
        EXPECT_EQ(quendra_tool::rcv::reservedSizeBits(c.bytes), c.reserved);
        if (c.reserved != 0) continue;
        uint8_t written[8];
        quendra_tool::rcv::writeFrameRecordHeader(written, c.record);
        EXPECT_EQ(memcmp(written, c.bytes, 8), 0);
    }
}

// NUMFRAMES' 24 bits and a size word's 24 bits bound what a file may hold: the last frame and
// the largest frame they count are taken, one more of either is refused.
TEST(RcvWriter, TakesWhatTheHeaderAndSizeWordCountAndNoMore) {
    struct Case {
        uint32_t written;  // frames before this one
        uint32_t size;
        const char* refused;  // in the reason, or nullptr
    };
    // Both limits are 2^24 - 1, or 16777215. With 0xFFFFFE frames written this one is the last
    // that can be counted, and with 0xFFFFFF it is one too many.
    const Case cases[] = {
            {0, 0xFFFFFF, nullptr},
            {0, 0x1000000, "more than a frame record's 24-bit size holds"},
            {0xFFFFFE, 10, nullptr},
            {0xFFFFFF, 10, "more than 16777215 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.written) + " frames, then " + std::to_string(c.size));
        quendra_tool::rcv::FrameRecord record;
        record.size = c.size;
        // The number of frames so far is passed in, so the limit can be tested without writing
        // sixteen million of them.
        Result<void> checked = quendra_tool::rcv::checkFrame(c.written, record);
        if (c.refused == nullptr) {
            EXPECT_TRUE(checked) << checked.reason();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_NE(checked.reason().find(c.refused), std::string::npos) << checked.reason();
        }
    }
}

TEST(ByteSource, WhatPeekLooksAtIsReadAgain) {
    // A step of 3 makes the peek of 5 bytes need more than one read of the source.
    Bytes source("0123456789", 3);
    Result<std::vector<uint8_t>> peeked = source.peek(5);
    ASSERT_TRUE(peeked);
    EXPECT_EQ(std::string(peeked->begin(), peeked->end()), "01234");
    std::string read(10, '\0');
    size_t at = 0;
    // A read may return less than asked, so the loop goes on until the string is full or a read
    // gives 0. Any byte lost or repeated after the peek shows in the comparison.
    while (at < read.size()) {
        Result<size_t> n = source.read(&read[at], read.size() - at);
        ASSERT_TRUE(n);
        if (*n == 0) break;
        at += *n;
    }
    EXPECT_EQ(read.substr(0, at), "0123456789");
}

// rcv's parser-to-writer stream: what the sender sends through a pipe comes out of the receiver
// as the same frame records, in runs, whatever sizes the frames have and wherever the pipe's
// reads cut them; and a stream the writer cannot trust is refused.
class MemorySink : public quendra_tool::ByteSink {
  public:
    void write(const void* data, size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        mBytes.append(bytes, size);
    }
    // Overwrites bytes already written, without changing the length as long as the range lies
    // within them. An offset past the end makes std::string throw.
    void writeAt(off_t offset, const void* data, size_t size) override {
        mBytes.replace(static_cast<size_t>(offset), size, static_cast<const char*>(data), size);
    }
    bool failed() const override { return false; }
    uint64_t written() const override { return mBytes.size(); }
    const std::string& bytes() const { return mBytes; }

  private:
    std::string mBytes;
};

struct Received {
    // Starts out as a failure, so a run that stopped at the header cannot pass for one that
    // reached an ending.
    Result<quendra_tool::rcv::FrameReceiver::Ending> ending =
            Result<quendra_tool::rcv::FrameReceiver::Ending>::failure("not read");
    std::string header;  // why the header was refused, or empty
    std::string records;
    uint32_t frames = 0;
};

// Runs |send| on one end of a pipe and the receiver on the other, with a ring of |ringSize| bytes
// between them where it is not 0.
using Send = std::function<void(int fd, quendra_tool::rcv::FrameRing ring, int credits)>;
// The sender gets the pipe's write end and credits[0], the receiver the read end and credits[1].
// The header is read before the frames, and what the writer produced is returned for comparison.
Received throughPipe(const Send& send, size_t ringSize = 0) {
    int fds[2], credits[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, credits), 0);
    quendra_tool::rcv::FrameRing ring;
    if (ringSize != 0) ring = *quendra_tool::rcv::FrameRing::make(ringSize);
    // The sender needs a thread of its own because a pipe holds a limited amount: a frame of 16 MB
    // sent before anyone reads would block for good.
    std::thread sender([&] {
        send(fds[1], ring, credits[0]);
        // Closing the write end is what lets the receiver see the end of the stream, and what ends
        // the draining loop below.
        close(fds[1]);
    });
    Received got;
    quendra_tool::rcv::FrameReceiver receiver(fds[0], ring, credits[1]);
    quendra_tool::rcv::FrameReceiver::Ending ending;
    Result<quendra_tool::rcv::TrackHeader> header = receiver.readHeader(&ending);
    if (!header) {
        got.header = header.reason();
    } else {
        MemorySink sink;
        quendra_tool::rcv::RcvWriter writer(sink, false);
        // Puts the header's place into the sink before any record. Nothing here completes the
        // file, so callers skip those 36 bytes.
        writer.begin();
        got.ending = receiver.copyFrames(writer, nullptr);
        got.records = sink.bytes();
        got.frames = writer.frames();
    }
    // What the sender has left is drained, so that it ends.
    char drain[4096];
    while (read(fds[0], drain, sizeof(drain)) > 0) {
    }
    close(fds[0]);
    close(credits[1]);  // a sender waiting for room sees the writer gone
    sender.join();
    // Closed only after the join, since the sender may use this end until its thread is done.
    close(credits[0]);
    return got;
}

TEST(FrameStream, FramesCrossWholeAndInOrder) {
    using quendra_tool::rcv::FrameRecord;
    const std::vector<std::vector<uint32_t>> cases = {
            {},                                 // no frames
            {1, 2, 3},                          // tiny
            {70000},                            // one that goes unbuffered
            {300000, 5, 300000, 65536, 65535},  // large and small alternating
            std::vector<uint32_t>(5000, 301),   // many small: many runs, cut by the reads
            {(1u << 24) - 1},                   // the largest a record holds
            // Fewer bytes than the writer writes at once, which it holds, then frames of near
            // half the 1 MB ring: taken into it, the second would wait for room past its end
            // that the writer, holding, never gives.
            {100000, 100000, 100000, 100000, 100000, 100000, 100000, 500000, 500000},
    };
    // Through the pipe alone, and through a ring small enough that frames pass its end and the
    // largest goes through the pipe.
    for (size_t ringSize : {size_t{0}, size_t{1} << 20})
        for (const std::vector<uint32_t>& sizes : cases) {
            SCOPED_TRACE(testing::PrintToString(sizes.size()) + " frames, ring of " +
                         std::to_string(ringSize));
            std::string expected;
            Received got = throughPipe(
                    [&](int fd, quendra_tool::rcv::FrameRing ring, int credits) {
                        quendra_tool::rcv::FrameSender sender(fd, ring, credits);
                        sender.sendHeader({{0x4F, 0xF9, 0x1A, 0x11}, 1920, 1080});
                        uint32_t time = 0;
                        for (uint32_t size : sizes) {
                            std::vector<uint8_t> data(size, static_cast<uint8_t>(size));
                            FrameRecord record;
                            record.size = size;
                            record.key = size % 2 == 1;
                            record.time = time += 40;
                            EXPECT_TRUE(sender.writeFrame(record, data.data()));
                        }
                        sender.sendEnd(quendra_tool::rcv::StreamEnd::kDone);
                    },
                    ringSize);
            uint32_t time = 0;
            for (uint32_t size : sizes) {
                uint8_t head[8];
                quendra_tool::rcv::writeFrameRecordHeader(head, {size, size % 2 == 1, time += 40});
                expected.append(reinterpret_cast<char*>(head), 8);
                expected.append(size, static_cast<char>(static_cast<uint8_t>(size)));
            }
            ASSERT_EQ(got.header, "");
            ASSERT_TRUE(got.ending) << got.ending.reason();
            EXPECT_EQ(got.ending->end, quendra_tool::rcv::StreamEnd::kDone);
            EXPECT_EQ(got.frames, sizes.size());
            // The writer's 36-byte header placeholder, then the records as sent.
            ASSERT_EQ(got.records.size(), 36 + expected.size());
            EXPECT_TRUE(got.records.compare(36, std::string::npos, expected) == 0);
        }
}

// The memory the parser and the writer share keeps its size: neither side can shrink it under
// the other's mapping, nor lift the seal.
TEST(FrameStream, TheRingCannotBeResized) {
    Result<quendra_tool::rcv::FrameRing> ring = quendra_tool::rcv::FrameRing::make(1 << 20);
    ASSERT_TRUE(ring) << ring.reason();
    EXPECT_NE(ftruncate(ring->fd, 4096), 0);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(ftruncate(ring->fd, 2 << 20), 0);
    EXPECT_NE(fcntl(ring->fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
    close(ring->fd);
}

// The writer says a span of the ring is free only once its frames are written: a parser may put
// new frames over whatever it is told is free at once. Frames held for a larger write (fewer than
// a write's worth here) are not given back before they are written, so the parser's scribbling
// over what it was told it may reuse never reaches the output.
TEST(FrameStream, TheRingIsGivenBackOnlyOnceWritten) {
    constexpr uint32_t kFrame = 1000, kFrames = 3;
    std::string records;
    for (uint32_t i = 0; i < kFrames; ++i) {
        uint8_t head[quendra_tool::rcv::kFrameRecordHeaderSize];
        quendra_tool::rcv::writeFrameRecordHeader(head, {kFrame, i == 0, 40 * i});
        records.append(reinterpret_cast<char*>(head), sizeof(head));
        records.append(kFrame, static_cast<char>('a' + i));
    }
    const std::string header = std::string("\x04\x00\x00\x7F\x0C\x00\x00\x00", 8) +
                               std::string("\x4F\xF9\x1A\x11\x80\x07\x00\x00\x38\x04\x00\x00", 12);
    std::string run("\x05\x00\x00\x7F\x0C\x00\x00\x00", 8);
    run += std::string(8, '\0');
    for (int i = 0; i < 4; ++i) run += static_cast<char>(records.size() >> (8 * i));
    const std::string done("\x01\x00\x00\x7F\x00\x00\x00\x00", 8);
    bool credited = false;
    Received got = throughPipe(
            [&](int fd, quendra_tool::rcv::FrameRing ring, int credits) {
                memcpy(ring.data, records.data(), records.size());
                const std::string stream = header + run;
                (void)!write(fd, stream.data(), stream.size());
                // What the writer gives back, scribbled over as soon as it is given.
                struct pollfd wait = {credits, POLLIN, 0};
                if (poll(&wait, 1, 300) == 1) {
                    uint64_t given = 0;
                    if (read(credits, &given, sizeof(given)) == sizeof(given)) {
                        credited = true;
                        memset(ring.data, 0xEE, std::min<uint64_t>(given, ring.size));
                    }
                }
                (void)!write(fd, done.data(), done.size());
            },
            1 << 20);
    ASSERT_TRUE(got.ending) << got.ending.reason();
    EXPECT_EQ(got.frames, kFrames);
    EXPECT_TRUE(got.records.compare(36, std::string::npos, records) == 0)
            << (credited ? "the ring was given back before its frames were written" : "");
}

TEST(FrameStream, AStreamThatCannotBeTrustedIsRefused) {
    // A ring's records as the stream's own: a run's frames, to be checked there.
    auto raw = [](std::string bytes, std::string ringStart) {
        return [bytes, ringStart](int fd, quendra_tool::rcv::FrameRing ring, int) {
            if (ring.data != nullptr) memcpy(ring.data, ringStart.data(), ringStart.size());
            (void)!write(fd, bytes.data(), bytes.size());
        };
    };
    auto run = [](uint64_t start, uint32_t size) {
        std::string body("\x05\x00\x00\x7F\x0C\x00\x00\x00", 8);
        for (int i = 0; i < 8; ++i) body += static_cast<char>(start >> (8 * i));
        for (int i = 0; i < 4; ++i) body += static_cast<char>(size >> (8 * i));
        return body;
    };
    const std::string header = std::string("\x04\x00\x00\x7F\x0C\x00\x00\x00", 8) +
                               std::string("\x4F\xF9\x1A\x11\x80\x07\x00\x00\x38\x04\x00\x00", 12);
    const std::string done("\x01\x00\x00\x7F\x00\x00\x00\x00", 8);
    struct Case {
        const char* name;
        std::string stream;
        const char* refusal;  // in the header's reason, or the frames'
        size_t ringSize = 0;
        std::string ringStart = std::string("\x10\x00\x00\x00\x00\x00\x00\x00", 8);
    };
    const Case cases[] = {
            {"nothing at all", "", "sent nothing"},
            {"a frame before the header", std::string("\x01\x00\x00\x00\x00\x00\x00\x00x", 9),
             "no header"},
            {"a header of the wrong size",
             std::string("\x04\x00\x00\x7F\x0B\x00\x00\x00", 8) + std::string(11, 'x'),
             "does not read"},
            {"a size word with bits 24 to 30 set",
             header + std::string("\x01\x00\x00\x01\x00\x00\x00\x00x", 9) + done, "size word"},
            {"a frame cut short", header + std::string("\x10\x00\x00\x00\x00\x00\x00\x00xx", 10),
             "middle of a frame"},
            {"no ending", header + std::string("\x01\x00\x00\x00\x00\x00\x00\x00x", 9),
             "middle of the frames"},
            {"an unknown control record",
             header + std::string("\x09\x00\x00\x7F\x00\x00\x00\x00", 8), "control record"},
            {"an ending longer than any reason",
             header + std::string("\x02\x00\x00\x7F\x00\x00\x01\x00", 8), "control record"},
            {"a run with no ring", header + run(0, 8) + done, "does not read"},
            {"a run past the ring's end", header + run(4000, 200) + done, "outside the ring", 4096},
            {"a run before the last one", header + run(0, 24) + run(0, 24) + done,
             "outside the ring", 4096},
            {"a run whose record is larger than the run", header + run(0, 8) + done,
             "ends inside a record", 4096},
            {"a run a record header past the ring's end", header + run(4088, 16) + done,
             "outside the ring", 4096},
            {"a record in the ring whose size word has bits 24 to 30 set",
             header + run(0, 24) + done, "size word", 4096,
             std::string("\x10\x00\x00\x01\x00\x00\x00\x00", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Received got = throughPipe(raw(c.stream, c.ringStart), c.ringSize);
        const std::string reason =
                !got.header.empty() ? got.header : (got.ending ? "" : got.ending.reason());
        EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
    }
    // A run whose end leaves less than a record's header, alone or after a whole record of a
    // one-byte frame: never a header read past the run's end, whatever is there.
    const std::string oneByteFrame = std::string("\x01\x00\x00\x00\x00\x00\x00\x00x", 9);
    for (uint32_t before : {0u, 9u}) {
        for (uint32_t left = 1; left < quendra_tool::rcv::kFrameRecordHeaderSize; ++left) {
            SCOPED_TRACE(std::to_string(left) + " bytes after " + std::to_string(before));
            Received got = throughPipe(raw(header + run(0, before + left) + done,
                                           oneByteFrame + std::string(16, '\0')),
                                       4096);
            ASSERT_FALSE(got.ending) << "taken, as " << got.frames << " frames";
            EXPECT_NE(got.ending.reason().find("ends inside a record"), std::string::npos)
                    << got.ending.reason();
        }
    }
    // A refusal's words arrive quoted where a terminal would act on them.
    Received refused = throughPipe([](int fd, quendra_tool::rcv::FrameRing, int) {
        quendra_tool::rcv::FrameSender sender(fd);
        sender.sendHeader({{0x4F, 0xF9, 0x1A, 0x11}, 176, 144});
        sender.sendEnd(quendra_tool::rcv::StreamEnd::kRefused, "cannot read", "bad\x1b[31m");
    });
    ASSERT_TRUE(refused.ending) << refused.ending.reason();
    EXPECT_EQ(refused.ending->end, quendra_tool::rcv::StreamEnd::kRefused);
    EXPECT_EQ(refused.ending->what, "cannot read");
    EXPECT_EQ(refused.ending->reason.find('\x1b'), std::string::npos) << refused.ending->reason;
}

}  // namespace
