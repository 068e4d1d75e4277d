#include "jvq_common/codec/peer_message.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec/pb/hex_for_test.hpp"

namespace jvq_common {
namespace {

using namespace msg;
using pb::testing::encode_hex;
using pb::testing::hex;
using pb::testing::reencode_hex;

using pb::testing::kMinus1;

// Encodings of values built in code.
TEST(PeerMessageCodec, EncodesAsTheWireTablesGive) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  PeerMessage empty;
  PeerMessage number0;
  number0.set_number(0);
  PeerMessage probe;
  probe.mutable_delay_probe();
  PeerMessage refuse;
  refuse.mutable_session_key_reply();

  EntryListChoice elc;
  elc.code = 7;
  elc.mutable_list_10().entries.emplace_back();
  EntryListChoice elc6;
  elc6.mutable_list_6();
  EntryListChoice elc_flag;
  elc_flag.mutable_flag_only();
  CodeAndPair cap;
  cap.first = -1;
  cap.codes = {1, -1};
  FlagsAndChoice fac;
  fac.flag_a = true;
  fac.extra_code = 2;
  fac.set_unsigned_b(3);
  FlagsAndChoice fac_code0;
  fac_code0.set_code(0);
  FlagsAndChoice fac_text;
  fac_text.set_text("");
  TaggedBlob tb;
  tb.number = -1;

  PeerLogin camera;
  camera.automation_ticket = "t";
  camera.mutable_camera_view();
  PeerLogin terminal;
  terminal.terminal_texts.emplace();
  terminal.options.emplace().terminal_persistent = OptionToggle::ON;
  terminal.mutable_terminal();
  PeerLogin fwd;
  fwd.mutable_port_forward().port = -1;

  PeerLoginResult err_empty;
  err_empty.set_error("");
  PeerLoginResult err_x;
  err_x.extra_flag = true;
  err_x.set_error("x");
  DescriptionEntry de_neg;
  de_neg.signed_1 = -1;
  DescriptionEntry de_pos;
  de_pos.signed_1 = 1;
  DescriptionEntry de_negzero;
  de_negzero.real_9 = -0.0;
  DescriptionEntry de_nan;
  de_nan.real_9 = std::numeric_limits<double>::quiet_NaN();

  PeerMessage file_none;
  file_none.mutable_file_request();
  FileRequest list_dir;
  list_dir.mutable_list_dir();
  TransferConfirm skip;
  skip.id = 1;
  skip.file_num = 2;
  skip.set_skip(false);
  TransferConfirm offset;
  offset.set_offset_blk(0);
  TransferConfirm neither;
  neither.id = 1;
  neither.file_num = 2;
  RemoveFileRequest rm;
  rm.file_num = -1;
  PullFilesRequest pull;
  pull.file_num = -1;
  PushFilesRequest push;
  push.files.emplace_back();

  FileReply block;
  block.mutable_block();
  TransferDone done;
  done.file_num = -2;
  FileDigest digest;
  digest.is_identical = true;
  EmptyDirsReply empty_dirs;
  empty_dirs.path = "d";

  PeerMessage notice8;
  notice8.mutable_file_clipboard().mutable_notice_8();
  ClipFormatList formats;
  formats.formats.emplace_back();
  ClipFileContentsRequest contents;
  contents.clip_data_id = 5;
  ClipFileContentsRequest contents_high;
  contents_high.position_high = -1;

  MessageBoxNotice box;
  box.title = "T";
  NumberedFlag nflag;
  nflag.number = -1;
  NumberListChoice nlc;
  nlc.numbers = {1, 2, 300};
  NumberListChoice nlc_neg;
  nlc_neg.numbers = {-1};
  NumberListChoice nlc_single;
  nlc_single.mutable_selection().mutable_single();

  DisplaySwitch ds_x;
  ds_x.x = -1;
  DisplaySwitch ds_w;
  ds_w.width = -1;
  DisplaySwitch ds_res;
  ds_res.original_resolution.emplace();
  ControlRecord13 cr13;
  cr13.set_first_number(0);
  ControlRecord13 cr13b;
  cr13b.set_second_number(1);
  cr13b.first_text = "abc";
  ControlRecord30 cr30;
  cr30.first_numbers = {1, -1};
  ControlRecord100 cr100;
  cr100.texts_5 = {"", "a"};

  SessionControl flag10;
  flag10.set_flag_10(true);
  SessionControl flag16;
  flag16.set_flag_16(false);
  SessionControl v101;
  v101.set_value_101(0);
  SessionControl n31;
  n31.set_number_31(-1);
  SessionControl close_empty;
  close_empty.set_close_reason("");

  TerminalAction close0;
  close0.mutable_close();
  TerminalAction open;
  open.set_open(TerminalGeometry{1, 24, 80, {}, {}});
  TerminalResponse opened;
  auto& o = opened.mutable_opened();
  o.terminal_id = 2;
  o.persistent_sessions = {1, 2};
  TerminalResponse closed;
  closed.set_closed(TerminalClosed{3, -1, {}, {}});
  TerminalData tdata;
  tdata.terminal_id = 4;

  NumberAndText nat;
  nat.number = -2;
  nat.text = "abc";
  TextPairBlob tpb;
  tpb.data = pb::SharedBytes::copy_of(std::string_view("\x00\x01", 2));
  NumberedOperation op4;
  op4.mutable_operation_4();
  NumberedOperation op5;
  op5.set_operation_5(NumberedOperation5{1, 300, {}, {}});

  AutomationPacket reply;
  reply.request_id = "r";
  reply.is_reply = true;
  PeerMessage automation;
  automation.set_automation_packet(reply);

  const Case cases[] = {
      {"empty PeerMessage", encode_hex(empty), ""},
      {"number 0", encode_hex(number0), "70 00"},
      {"default delay probe", encode_hex(probe), "2A 00"},
      {"refusing SessionKeyReply", encode_hex(refuse), "22 00"},
      {"EntryListChoice code then list_10", encode_hex(elc), "70 07 52 02 0A 00"},
      {"EntryListChoice empty", encode_hex(EntryListChoice{}), ""},
      {"EntryListChoice empty list_6", encode_hex(elc6), "32 00"},
      {"EntryListChoice flag_only false", encode_hex(elc_flag), "3A 00"},
      {"CodeAndPair sint32 and packed negative", encode_hex(cap), "10 01 22 0B 01 " + kMinus1},
      {"FlagsAndChoice plain fields before oneof", encode_hex(fac), "08 01 48 02 28 03"},
      {"FlagsAndChoice code 0", encode_hex(fac_code0), "18 00"},
      {"FlagsAndChoice empty text", encode_hex(fac_text), "32 00"},
      {"TaggedBlob int64 -1", encode_hex(tb), "08 " + kMinus1},
      {"camera view login ends with its member", encode_hex(camera), "B2 06 01 74 7A 00"},
      {"terminal login", encode_hex(terminal), "32 03 90 01 02 62 00 82 01 00"},
      {"negative port", encode_hex(fwd), "42 0B 10 " + kMinus1},
      {"empty login error", encode_hex(err_empty), "0A 00"},
      {"extra_flag before error", encode_hex(err_x), "18 01 0A 01 78"},
      {"sint32 -1", encode_hex(de_neg), "08 01"},
      {"sint32 1", encode_hex(de_pos), "08 02"},
      {"double -0.0 not written", encode_hex(de_negzero), ""},
      {"double NaN written", encode_hex(de_nan), "49 00 00 00 00 00 00 F8 7F"},
      {"empty FileRequest", encode_hex(file_none), "8A 01 00"},
      {"empty list_dir", encode_hex(list_dir), "0A 00"},
      {"confirm skip false", encode_hex(skip), "08 01 10 04 18 00"},
      {"confirm offset 0", encode_hex(offset), "20 00"},
      {"confirm without answer", encode_hex(neither), "08 01 10 04"},
      {"remove_file zigzag", encode_hex(rm), "18 01"},
      {"pull_files int32", encode_hex(pull), "20 " + kMinus1},
      {"default DirEntry element", encode_hex(push), "1A 00"},
      {"default block", encode_hex(block), "12 00"},
      {"TransferDone -2", encode_hex(done), "10 03"},
      {"FileDigest is_identical", encode_hex(digest), "30 01"},
      {"EmptyDirsReply path only", encode_hex(empty_dirs), "0A 01 64"},
      {"clipboard notice_8", encode_hex(notice8), "A2 01 02 42 00"},
      {"default ClipFormat element", encode_hex(formats), "12 00"},
      {"clip_data_id without its flag", encode_hex(contents), "48 05"},
      {"position_high -1", encode_hex(contents_high), "30 " + kMinus1},
      {"message box title only", encode_hex(box), "12 01 54"},
      {"NumberedFlag -1", encode_hex(nflag), "08 " + kMinus1},
      {"NumberListChoice numbers", encode_hex(nlc), "12 04 01 02 AC 02"},
      {"NumberListChoice negative", encode_hex(nlc_neg), "12 0A " + kMinus1},
      {"NumberListChoice single 0", encode_hex(nlc_single), "0A 02 0A 00"},
      {"empty FlagBlobRecordList", encode_hex(FlagBlobRecordList{}), ""},
      {"DisplaySwitch x -1", encode_hex(ds_x), "10 01"},
      {"DisplaySwitch width -1", encode_hex(ds_w), "20 " + kMinus1},
      {"DisplaySwitch default", encode_hex(DisplaySwitch{}), ""},
      {"DisplaySwitch empty resolution", encode_hex(ds_res), "42 00"},
      {"ControlRecord13 first_number 0", encode_hex(cr13), "08 00"},
      {"ControlRecord13 texts before oneof", encode_hex(cr13b), "1A 03 61 62 63 10 01"},
      {"ControlRecord30 packed", encode_hex(cr30), "0A 0B 01 " + kMinus1},
      {"ControlRecord100 empty string element", encode_hex(cr100), "2A 00 2A 01 61"},
      {"flag_10 true", encode_hex(flag10), "50 01"},
      {"flag_16 false", encode_hex(flag16), "80 01 00"},
      {"value_101 0", encode_hex(v101), "A8 06 00"},
      {"number_31 -1", encode_hex(n31), "F8 01 " + kMinus1},
      {"empty close_reason", encode_hex(close_empty), "4A 00"},
      {"terminal close 0", encode_hex(close0), "22 00"},
      {"terminal open", encode_hex(open), "0A 06 08 01 10 18 18 50"},
      {"terminal opened", encode_hex(opened), "0A 06 08 02 32 02 01 02"},
      {"terminal closed", encode_hex(closed), "1A 0D 08 03 10 " + kMinus1},
      {"TerminalData id only", encode_hex(tdata), "08 04"},
      {"TerminalData default", encode_hex(TerminalData{}), ""},
      {"NumberAndText", encode_hex(nat), "08 FE FF FF FF FF FF FF FF FF 01 12 03 61 62 63"},
      {"TextPairBlob data only", encode_hex(tpb), "1A 02 00 01"},
      {"operation_4 default", encode_hex(op4), "22 00"},
      {"operation_5", encode_hex(op5), "2A 05 08 01 10 AC 02"},
      {"automation reply", encode_hex(automation), "92 02 05 0A 01 72 20 01"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Parse then encode again: what the reader keeps, replaces, appends or refuses.
TEST(PeerMessageCodec, ParsesAsTheMergeRulesSay) {
  using Fn = std::string (*)(std::string_view);
  const Fn peer = &reencode_hex<PeerMessage>;
  const pb::testing::ReencodeCase cases[] = {
      {"empty input", peer, "", ""},
      {"second signed_identity replaces the first", peer, "1A 03 0A 01 41 1A 00", "1A 00"},
      {"number replaces delay_probe", peer, "2A 02 08 01 70 05", "70 05"},
      {"field 3 as varint is unknown", peer, "18 05", "18 05"},
      {"trailing unknown fields kept", peer, "2A 00 C0 02 07", "2A 00 C0 02 07"},
      {"unknown fields grouped by number and kind", peer,
       "C8 02 01 C0 02 07 C5 02 01 00 00 00 C2 02 00 C0 02 08",
       "C5 02 01 00 00 00 C0 02 07 C0 02 08 C2 02 00 C8 02 01"},
      {"unknown fixed32 before fixed64 of one number", peer,
       "C1 02 01 00 00 00 00 00 00 00 C5 02 02 00 00 00",
       "C5 02 02 00 00 00 C1 02 01 00 00 00 00 00 00 00"},
      {"group skipped", peer, "2A 00 C3 02 08 01 CB 02 CC 02 C4 02", "2A 00"},
      {"negative int32 survives", peer, "52 0B 08 " + kMinus1, "52 0B 08 " + kMinus1},
      {"int32 2^31 fails", peer, "52 06 08 80 80 80 80 08", "FAIL"},
      {"bad UTF-8 in string fails", peer, "4A 04 0A 02 C3 28", "FAIL"},
      {"same bytes in bytes field pass", peer, "5A 04 0A 02 C3 28", "5A 04 0A 02 C3 28"},
      {"input ends inside nested message", peer, "4A 04 0A 02 41", "FAIL"},
      {"nested length beyond enclosing", peer, "4A 02 0A 05 41 41 41 41 41", "FAIL"},
      {"field number 0", peer, "00 01", "FAIL"},
      {"wire type 6", peer, "0E", "FAIL"},
      {"wire type 7", peer, "0F", "FAIL"},
      {"stray end group", peer, "0C", "FAIL"},
      {"unterminated group", peer, "0B 08 01", "FAIL"},
      {"varint over 10 bytes", peer, "70 80 80 80 80 80 80 80 80 80 80 01", "FAIL"},
      {"tenth varint byte above 1", peer, "70 80 80 80 80 80 80 80 80 80 02", "FAIL"},
      {"truncated varint", peer, "70 80", "FAIL"},
      {"tag above 32 bits", peer, "80 80 80 80 80 01 00", "FAIL"},
      {"codes single and packed mixed", &reencode_hex<CodeAndPair>, "20 05 22 01 06 20 07",
       "22 03 05 06 07"},
      {"FlagsAndChoice codes both forms", &reencode_hex<FlagsAndChoice>, "40 05 42 01 06",
       "42 02 05 06"},
      {"EntryList member replaced, not merged", &reencode_hex<EntryListChoice>,
       "52 02 0A 00 52 04 0A 02 10 01", "52 04 0A 02 10 01"},
      {"TaggedBlob full uint64 range", &reencode_hex<TaggedBlob>, "08 " + kMinus1, "08 " + kMinus1},
      {"first_size 2^31 fails", &reencode_hex<TaggedBlob>, "20 80 80 80 80 08", "FAIL"},
      {"session_kind later member wins", &reencode_hex<PeerLogin>, "3A 02 0A 00 82 01 00",
       "82 01 00"},
      {"OptionToggle 7 kept", &reencode_hex<SessionOptions>, "10 07 18 01", "10 07 18 01"},
      {"OptionToggle 2^32 fails", &reencode_hex<SessionOptions>, "10 80 80 80 80 10", "FAIL"},
      {"six-byte sint32 fails", &reencode_hex<DescriptionEntry>, "08 80 80 80 80 80 01", "FAIL"},
      // A padded varint is judged by its value, as protobuf readers do.
      {"six-byte sint32 of a 32-bit value", &reencode_hex<DescriptionEntry>, "08 81 80 80 80 80 00",
       "08 01"},
      {"sint32 fifth byte above 15 fails", &reencode_hex<DescriptionEntry>, "08 80 80 80 80 10",
       "FAIL"},
      {"double with 7 bytes fails", &reencode_hex<DescriptionEntry>, "49 00 00 00 00 00 00 00",
       "FAIL"},
      {"entries keep their order", &reencode_hex<PeerDescription>,
       "22 02 08 02 22 02 08 04 22 02 08 06", "22 02 08 02 22 02 08 04 22 02 08 06"},
      {"PullFiles id as bytes is unknown", &reencode_hex<PullFilesRequest>, "0A 01 41 12 01 70",
       "12 01 70 0A 01 41"},
      {"list_dir then rename", &reencode_hex<FileRequest>, "0A 00 52 02 08 01", "52 02 08 01"},
      {"second push_files alone", &reencode_hex<FileRequest>, "1A 04 1A 00 1A 00 1A 02 08 02",
       "1A 02 08 02"},
      {"DirEntry element appended", &reencode_hex<PushFilesRequest>, "1A 00 1A 00", "1A 00 1A 00"},
      {"DirListing id twice, entries in two runs", &reencode_hex<DirListing>,
       "08 01 1A 00 08 02 1A 02 08 04", "08 02 1A 00 1A 02 08 04"},
      {"block then done", &reencode_hex<FileReply>, "12 00 22 00", "22 00"},
      {"block data not UTF-8 accepted", &reencode_hex<FileBlock>, "1A 01 FF", "1A 01 FF"},
      {"ClipFormatDataRequest field 1 unknown", &reencode_hex<ClipFormatDataRequest>, "08 07",
       "08 07"},
      {"ClipEmpty keeps unknown fields", &reencode_hex<FileClipboardMessage>, "42 02 08 01",
       "42 02 08 01"},
      {"numbers single and packed", &reencode_hex<NumberListChoice>, "10 05 12 01 06",
       "12 02 05 06"},
      {"numbers out of range", &reencode_hex<NumberListChoice>, "12 05 80 80 80 80 08", "FAIL"},
      {"packed run past its message", &reencode_hex<NumberListChoice>, "12 03 01", "FAIL"},
      {"selection replaced", &reencode_hex<NumberListChoice>, "0A 04 12 02 08 01 0A 02 0A 00",
       "0A 02 0A 00"},
      {"ControlRecord30 both forms", &reencode_hex<ControlRecord30>, "08 05 0A 01 07",
       "0A 02 05 07"},
      {"ControlRecord18 later member", &reencode_hex<ControlRecord18>, "08 01 12 00", "12 00"},
      {"ControlRecord22 unknown field", &reencode_hex<ControlRecord22>, "08 01", "08 01"},
      {"nested record replaced", &reencode_hex<DisplaySwitch>, "42 02 08 01 42 02 10 02",
       "42 02 10 02"},
      {"record int32 2^31 fails", &reencode_hex<ControlRecord6>, "08 80 80 80 80 08", "FAIL"},
      {"flag_10 then close_reason", &reencode_hex<SessionControl>, "50 01 4A 01 62", "4A 01 62"},
      {"field 11 unknown after member", &reencode_hex<SessionControl>, "58 01 50 00",
       "50 00 58 01"},
      {"close_reason as varint is unknown", &reencode_hex<SessionControl>, "48 01", "48 01"},
      {"value_27 2^32 fails", &reencode_hex<SessionControl>, "D8 01 80 80 80 80 10", "FAIL"},
      {"persistent_sessions both forms", &reencode_hex<TerminalOpened>, "30 05 32 01 07",
       "32 02 05 07"},
      {"input then resize", &reencode_hex<TerminalAction>, "12 02 08 01 1A 00", "1A 00"},
      {"bool varint 2 reads true", &reencode_hex<NumberedOperation2>, "10 02", "10 01"},
      {"TextPairBlob text not UTF-8", &reencode_hex<TextPairBlob>, "0A 01 FF", "FAIL"},
      {"TextPairBlob data not UTF-8", &reencode_hex<TextPairBlob>, "1A 01 FF", "1A 01 FF"},
  };
  pb::testing::expect_reencodes(cases);
}

TEST(PeerMessageCodec, ReadValuesMatchTheWire) {
  auto probe = peer_message_parse(hex("2A 0B 08 " + kMinus1));
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->delay_probe()->stamp, -1);

  auto de = pb::decode<DescriptionEntry>(hex("08 01 10 02 49 00 00 00 00 00 00 F8 7F"));
  ASSERT_TRUE(de);
  EXPECT_EQ(de->signed_1, -1);
  EXPECT_EQ(de->signed_2, 1);
  EXPECT_TRUE(std::isnan(de->real_9));

  auto neg_zero = pb::decode<DescriptionEntry>(hex("49 00 00 00 00 00 00 00 80"));
  ASSERT_TRUE(neg_zero);
  EXPECT_EQ(encode_hex(*neg_zero), "");

  auto login = pb::decode<PeerLogin>(hex("3A 02 0A 00 82 01 02 0A 00"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->session_kind_case(), PeerLogin::SessionKindCase::terminal);

  auto skip = pb::decode<TransferConfirm>(hex("18 00 20 09 18 01"));
  ASSERT_TRUE(skip);
  ASSERT_TRUE(skip->skip());
  EXPECT_TRUE(*skip->skip());

  auto close = pb::decode<SessionControl>(hex("48 01"));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->control_case(), SessionControl::ControlCase::none);
  EXPECT_EQ(close->unknown_fields.fields().size(), 1u);
}

TEST(PeerMessageCodec, NestingLimitIsOneHundredLevels) {
  // Unknown length-delimited fields are not descended into, so nest declared
  // messages through a parser with a tiny limit instead.
  auto in = hex("9A 01 04 2A 02 42 00");  // session_control > switch_display > original_resolution
  for (std::uint32_t limit : {2u, 3u}) {
    PeerMessage m;
    pb::Reader r(in, nullptr, limit);
    bool ok = m.merge_from(r) && !r.failed();
    EXPECT_EQ(ok, limit == 3) << limit;
    if (!ok) {
      EXPECT_EQ(r.error(), pb::ParseError::TooDeep);
    }
  }
  EXPECT_TRUE(peer_message_parse(in));
}

TEST(PeerMessageCodec, FileDataSharesTheReceivedFrame) {
  std::vector<std::uint8_t> data(4096, 0x5A);
  PeerMessage m;
  auto& block = m.mutable_file_reply().mutable_block();
  block.id = 3;
  block.data = pb::SharedBytes::copy_of(data);
  pb::SharedBytes frame(peer_message_to_bytes(m));

  auto shared = peer_message_parse(frame);
  ASSERT_TRUE(shared);
  const auto& got = shared->file_reply()->block()->data;
  EXPECT_EQ(got.span().size(), data.size());
  EXPECT_GE(got.data(), frame.data());
  EXPECT_LE(got.end(), frame.end());
  EXPECT_EQ(got.owner(), frame.owner());

  auto copied = peer_message_parse(frame.span());
  ASSERT_TRUE(copied);
  const auto& own = copied->file_reply()->block()->data;
  EXPECT_TRUE(own.data() < frame.data() || own.data() >= frame.end());
  EXPECT_EQ(*copied, *shared);
}

}  // namespace
}  // namespace jvq_common
