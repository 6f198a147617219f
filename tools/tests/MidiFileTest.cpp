/*
 * Tests the MidiSong reader of Standard MIDI Files and the MidiFileWriter. header, chunk, track
 * and file build each test file byte by byte in memory. Malformed files must be refused with an
 * error that contains a set phrase, and they must leave no events behind. Well-formed files check
 * several things: event order across tracks, running status, how System Exclusive packets are
 * joined, the tempo map from ticks to seconds and samples, and that the writer's output reads
 * back. parse comes first; placeEvents then sets each event's sample for a given rate.
 */
#include "tools/vsthost/MidiFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using qhost::MidiSong;
using Bytes = std::vector<uint8_t>;

namespace {

// The header chunk is 14 bytes: the id, a big-endian length of 6, then format, track count and
// division as two big-endian bytes each. For example, a division of 96 becomes 0x00 0x60.
Bytes header(int format, int tracks, int division)
{
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8),
          uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)};
}

// id must point at four characters. The body length is stored as four big-endian bytes, so a
// 3-byte body gives 00 00 00 03.
Bytes chunk(const char* id, const Bytes& body)
{
  uint32_t n = uint32_t(body.size());
  Bytes out = {uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3]),
               uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// head is taken by value, so appending the chunks never changes the caller's header.
Bytes file(Bytes head, const std::vector<Bytes>& chunks)
{
  for (const auto& c : chunks) head.insert(head.end(), c.begin(), c.end());
  return head;
}

// A delta of 0, then the end-of-track meta event FF 2F with a body length of 0.
const Bytes endOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// Passing withEnd false builds a track with no end-of-track event, for the truncation cases and
// the tolerance test.
Bytes track(Bytes events, bool withEnd = true)
{
  if (withEnd) events.insert(events.end(), endOfTrack.begin(), endOfTrack.end());
  return chunk("MTrk", events);
}

}  // namespace

// The error is matched as a substring, so a message may carry more detail than the phrase. A
// refused file must also leave events() empty.
TEST(MidiFile, RefusesMalformedFilesWithAReason)
{
  struct Case {
    const char* name;
    Bytes data;
    const char* reason;
  };
  const Bytes note = {0x00, 0x90, 0x40, 0x64};
  Bytes shortHeader = header(0, 1, 96);
  // Byte 7 is the low byte of the header length. Setting it to 4 declares fewer than the six bytes
  // that format, tracks and division need.
  shortHeader[7] = 4;
  Bytes overlong = file(header(0, 1, 96), {chunk("MTrk", note)});
  // The track chunk starts at offset 14, after the header, and the low byte of its length sits 7
  // bytes into it. A value of 200 therefore declares far more than the 4 note bytes present.
  overlong[14 + 7] = 200;  // track length far past the end
  // A few cases need explaining. A variable-length delta may have at most four bytes, so four
  // bytes with the top bit set are followed by a fifth. The System Exclusive case declares 0x7F
  // bytes but holds one. In the last case, F0 clears running status, so the later 0x41 has no
  // status to reuse.
  const std::vector<Case> cases = {
      {"empty", {}, "not a Standard MIDI File"},
      {"other format", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "not a Standard MIDI File"},
      {"header length below 6", file(shortHeader, {track(note)}), "bad header length"},
      {"format 2", file(header(2, 1, 96), {track(note)}), "unsupported format 2"},
      {"no tracks", file(header(1, 0, 96), {}), "no tracks"},
      {"format 0 with two tracks", file(header(0, 2, 96), {track(note), track(note)}), "format 0 with more"},
      {"zero division", file(header(0, 1, 0), {track(note)}), "bad time division"},
      {"bad frame rate", file(header(0, 1, 0xE500 | 40), {track(note)}), "bad SMPTE frame rate"},
      {"track length past the end", overlong, "chunk length beyond the end"},
      {"fewer tracks than declared", file(header(1, 3, 96), {track(note), track(note)}), "holds 2 of 3 tracks"},
      {"running status without a status", file(header(0, 1, 96), {track({0x00, 0x40, 0x40})}), "data byte without a status"},
      {"event cut by the track end", file(header(0, 1, 96), {track({0x00, 0x90, 0x40}, false)}), "truncated event"},
      {"status where data belongs", file(header(0, 1, 96), {track({0x00, 0x90, 0x40, 0x90})}), "status byte where a data byte"},
      {"five-byte delta", file(header(0, 1, 96), {track({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x40, 0x40})}), "bad variable-length"},
      {"meta text past the track", file(header(0, 1, 96), {track({0x00, 0xFF, 0x01, 0x10, 'a'}, false)}), "event length beyond"},
      {"sysex past the track", file(header(0, 1, 96), {track({0x00, 0xF0, 0x7F, 0x01}, false)}), "event length beyond"},
      {"tempo of zero", file(header(0, 1, 96), {track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})}), "tempo of zero"},
      {"system common status in a track", file(header(0, 1, 96), {track({0x00, 0xF2, 0x00, 0x00})}), "unexpected status"},
      {"running status after System Exclusive", file(header(0, 1, 96), {track({0x00, 0x90, 0x40, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x41, 0x40})}), "data byte without a status"},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message inside this loop.
    SCOPED_TRACE(c.name);
    MidiSong song;
    EXPECT_FALSE(song.parse(c.data.data(), c.data.size()));
    EXPECT_NE(song.error().find(c.reason), std::string::npos) << song.error();
    EXPECT_TRUE(song.events().empty());
  }
}

// Songs carry running status across a track name or a text: the note after it keeps its status.
TEST(MidiFile, RunningStatusOutlastsAMetaEvent)
{
  // The track holds a note-on 90 40 40, then a text meta event FF 01 with an empty body, then 41
  // 40 with no status byte. The meta event is not counted, so two events remain.
  const Bytes data = file(header(0, 1, 96), {track({0x00, 0x90, 0x40, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x41, 0x40})});
  MidiSong song;
  ASSERT_TRUE(song.parse(data.data(), data.size())) << song.error();
  ASSERT_EQ(song.events().size(), 2u);
  // The second note has no status byte of its own but must still read as 0x90, carried across the
  // meta event.
  EXPECT_EQ(song.events()[1].bytes[0], 0x90);
  EXPECT_EQ(song.events()[1].bytes[1], 0x41);
}

TEST(MidiFile, MergesTracksAndPlacesEventsOnTheTempoMap)
{
  // 96 ticks per quarter: 120 bpm for two quarters (1 s), then 60 bpm.
  Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,    // 500000 us
                     0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // +192: 1000000 us
  // The delta 0x81 0x40 decodes as 1×128 + 64 = 192, and 0x60 is 96. So the third note falls at 96
  // + 192 = 288.
  Bytes notes = {0x00, 0x90, 0x3C, 0x64,  // tick 0
                 0x60, 0x3E, 0x64,        // tick 96, running status
                 0x81, 0x40, 0x40, 0x64,  // tick 288 (1 s + one quarter at 60 bpm = 2 s)
                 0x00, 0x3C, 0x00};       // note-on with velocity 0 stays as it is
  Bytes second = {0x00, 0xC1, 0x05};     // tick 0 on another track
  // The header declares 3 tracks. The unknown XTRA chunk is skipped and not counted as a track.
  // The tempo events are not kept as events, so the 4 notes plus 1 program change give 5.
  Bytes data = file(header(1, 3, 96), {track(conductor), chunk("XTRA", {1, 2, 3}), track(notes), track(second)});
  MidiSong song;
  ASSERT_TRUE(song.parse(data.data(), data.size())) << song.error();
  ASSERT_EQ(song.events().size(), 5u);
  // 96 ticks at 500000 µs per quarter is 0.5 s. For tick 288, the first 192 ticks take 1 s and the
  // next 96 take 1 s at 1000000 µs per quarter, giving 2 s.
  EXPECT_DOUBLE_EQ(song.secondsAt(96), 0.5);
  EXPECT_DOUBLE_EQ(song.secondsAt(288), 2.0);
  EXPECT_DOUBLE_EQ(song.tickAtSeconds(2.0), 288.0);
  // Just before 1 s the tempo is still 60000000 / 500000 = 120 bpm. The 60 bpm tempo starts at
  // exactly 1 s.
  EXPECT_DOUBLE_EQ(song.tempoAtSeconds(0.99), 120.0);
  EXPECT_DOUBLE_EQ(song.tempoAtSeconds(1.0), 60.0);

  // The sample of each event is expected to equal llround(seconds × rate) at each of these rates.
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    int64_t length = song.placeEvents(rate);
    const auto& e = song.events();
    // Same tick: the earlier track comes first.
    EXPECT_EQ(e[0].bytes[0], 0x90);
    EXPECT_EQ(e[1].bytes[0], 0xC1);
    // Program change C1 carries one data byte, so the message is 2 bytes.
    EXPECT_EQ(e[1].size, 2);
    EXPECT_EQ(e[2].sample, std::llround(0.5 * rate));
    EXPECT_EQ(e[2].bytes[1], 0x3E);
    EXPECT_EQ(e[3].sample, std::llround(2.0 * rate));
    EXPECT_EQ(e[4].bytes[2], 0x00);
    // The returned length matches the last event, at 2 s. Its end-of-track follows at delta 0.
    EXPECT_EQ(length, std::llround(2.0 * rate));
  }
}

TEST(MidiFile, GathersSystemExclusiveMessagesWholeIncludingDividedOnes)
{
  // The divided message starts with F0 03 and has no F7. The F7 02 packet appends 12 F7 to it. The
  // last entry, F7 01, is an escape with a single byte.
  Bytes t = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,   // complete
             0x10, 0xF0, 0x03, 0x41, 0x10, 0x42,               // first packet of a divided message
             0x10, 0xF7, 0x02, 0x12, 0xF7,                     // continuation that ends it
             0x00, 0xF7, 0x01, 0xFA};                          // an escape carrying a real-time byte
  Bytes data = file(header(0, 1, 96), {track(t)});
  MidiSong song;
  ASSERT_TRUE(song.parse(data.data(), data.size())) << song.error();
  ASSERT_EQ(song.events().size(), 3u);
  EXPECT_TRUE(song.events()[0].sysex);
  // The stored dump starts with F0, which the length-prefixed body in the file leaves out.
  EXPECT_EQ(song.events()[0].dump, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(song.events()[1].dump, (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}));
  // Each packet has a delta of 0x10, so the first packet sits at tick 16 and its continuation at
  // tick 32. The joined message takes the tick of the packet that completes it.
  EXPECT_EQ(song.events()[1].tick, 32u);
  EXPECT_FALSE(song.events()[2].sysex);
  EXPECT_EQ(song.events()[2].bytes[0], 0xFA);
}

TEST(MidiFile, ReadsTimeCodeDivisionAndToleratesAMissingEndOfTrack)
{
  // 25 frames per second, 40 ticks per frame: 1000 ticks a second; no end-of-track event.
  Bytes data = file(header(0, 1, 0xE700 | 40), {track({0x83, 0x74, 0x90, 0x40, 0x40}, false)});
  MidiSong song;
  // The delta 0x83 0x74 decodes as 3×128 + 116 = 500 ticks. At 1000 ticks a second that is 0.5 s,
  // or sample 24000 at 48000 Hz.
  ASSERT_TRUE(song.parse(data.data(), data.size())) << song.error();
  song.placeEvents(48000.0);
  ASSERT_EQ(song.events().size(), 1u);
  EXPECT_EQ(song.events()[0].sample, 24000);  // tick 500 = 0.5 s
}

TEST(MidiFile, IgnoresWhatFollowsTheEndOfATrack)
{
  Bytes t = {0x00, 0x90, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x41, 0x40};
  // The chunk is built directly, so nothing is appended after the end-of-track event already in t.
  Bytes data = file(header(0, 1, 96), {chunk("MTrk", t)});
  MidiSong song;
  ASSERT_TRUE(song.parse(data.data(), data.size())) << song.error();
  EXPECT_EQ(song.events().size(), 1u);
}

TEST(MidiFile, WriterOutputReadsBack)
{
  qhost::MidiFileWriter w(1, 480);
  w.beginTrack();
  // The first track holds only tempo and time signature, which are not counted as events. The
  // second track holds the three events read back below.
  w.tempo(0, 100.0);
  w.timeSignature(0, 3, 4);
  w.endTrack(0);
  w.beginTrack();
  w.channel(0, 0xB9, 7, 100);
  w.channel(200000, 0x99, 36, 127);  // a delta that needs three bytes
  // The body is given without F0 but with its closing F7. The dump read back adds F0, so 10 bytes
  // become 11.
  w.sysex(200000, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  w.endTrack(200480);
  Bytes data = w.bytes();
  MidiSong song;
  ASSERT_TRUE(song.parse(data.data(), data.size())) << song.error();
  ASSERT_EQ(song.events().size(), 3u);
  EXPECT_EQ(song.events()[1].tick, 200000u);
  EXPECT_EQ(song.events()[2].dump.size(), 11u);
  EXPECT_EQ(song.timeSignatureAtTick(10).numerator, 3);
  EXPECT_NEAR(song.tempoAtSeconds(1.0), 100.0, 1e-3);
  // lastTick comes from endTrack's tick, 200480, which is later than the last event at 200000.
  EXPECT_EQ(song.lastTick(), 200480u);
}
