#include "msgbase/message_base.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "support/expect_failure.h"
#include "support/message_base_builder.h"

namespace corvwait {
namespace {

using testing::indexBytes;
using testing::messageBytes;

TEST(MessageBase, MissingFilesAreCreatedEmptyAndStay) {
  FakePlatform platform;
  {
    MessageBase base = MessageBase::open(platform);
    EXPECT_EQ(base.indexRecordCount(), 0);
    EXPECT_EQ(base.readMessageRecord(1).bytes, MessageRecord{}.bytes);
  }
  EXPECT_TRUE(platform.hasFile("CORV.INX"));
  EXPECT_TRUE(platform.hasFile("CORV.DAT"));
  EXPECT_EQ(platform.fileBytes("CORV.INX"), "");
  EXPECT_EQ(platform.openFiles(), 0);
}

TEST(MessageBase, CountsWholeIndexRecordsOnly) {
  const struct {
    std::size_t bytes;
    std::int64_t records;
  } cases[] = {{0, 0}, {78, 0}, {79, 1}, {157, 1}, {158, 2}, {79 * 40000 + 40, 40000}};
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.putFile("CORV.INX", std::string(c.bytes, 'x'));
    MessageBase base = MessageBase::open(platform);
    EXPECT_EQ(base.indexRecordCount(), c.records) << c.bytes;
  }
}

TEST(MessageBase, DecodesTheIndexFields) {
  FakePlatform platform;
  platform.putFile(
      "CORV.INX",
      indexBytes(
          {{.messageNumber = 7, .logonName = "Ann", .altName = "A"},
           {.messageNumber = -1, .logonName = "     Bo", .altName = "", .indexStatus = 0x1234}}));
  MessageBase base = MessageBase::open(platform);
  const IndexRecord first = base.readIndexRecord(1);
  EXPECT_EQ(first.indexStatus(), 0);
  EXPECT_EQ(first.messageNumber(), 7);
  EXPECT_EQ(first.logonName(), "Ann" + std::string(22, ' '));
  EXPECT_EQ(first.altName(), "A" + std::string(24, ' '));
  EXPECT_FALSE(first.logonNameStartsBlank());
  const IndexRecord second = base.readIndexRecord(2);
  EXPECT_EQ(second.indexStatus(), 0x1234);
  EXPECT_EQ(second.messageNumber(), -1);  // 65535 as stored
  EXPECT_TRUE(second.logonNameStartsBlank());
}

TEST(MessageBase, BytesPastTheEndReadAsZero) {
  FakePlatform platform;
  std::string index = indexBytes({{.messageNumber = 3, .logonName = "Cut"}});
  platform.putFile("CORV.INX", index.substr(0, 40));
  std::string messages = messageBytes({{.board = "Main"}});
  platform.putFile("CORV.DAT", messages.substr(0, 1310));
  MessageBase base = MessageBase::open(platform);

  const IndexRecord cut = base.readIndexRecord(1);
  EXPECT_EQ(cut.messageNumber(), 3);
  EXPECT_EQ(cut.logonName(), std::string("Cut") + std::string(8, ' ') + std::string(14, '\0'));
  EXPECT_EQ(base.readIndexRecord(5).bytes, IndexRecord{}.bytes);

  const MessageRecord partial = base.readMessageRecord(1);
  EXPECT_EQ(partial.messageBoard(), "Main     " + std::string(26, '\0'));
  EXPECT_EQ(base.readMessageRecord(2).bytes, MessageRecord{}.bytes);
  EXPECT_EQ(base.readMessageRecord(32767).messageStatus(), 0);
}

TEST(MessageBase, RecordNumbersBelowOneAreRefused) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", messageBytes({{.board = "Main"}}));
  MessageBase base = MessageBase::open(platform);
  for (std::int64_t n : {0, -1, -32768}) {
    expectFailure([&] { base.readMessageRecord(n); }, "Bad record number");
    try {
      base.readMessageRecord(n);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.addressText(), "2000:0050");
    }
  }
  EXPECT_TRUE(platform.reads().empty()) << "nothing is read for a refused number";
}

TEST(MessageBase, OpenRefusalsEndTheRun) {
  {
    FakePlatform platform;
    platform.putFile("CORV.INX", "");
    platform.refuseAccess("CORV.INX", Access::kReadWrite, "Path/File access error");
    expectFailure([&] { MessageBase::open(platform); }, "Path/File access error");
    EXPECT_FALSE(platform.hasFile("CORV.DAT")) << "the index is opened first";
  }
  {
    FakePlatform platform;
    platform.putFile("corv.dat", "");
    platform.failCall(FakeCall::kOpen, "CORV.DAT", "Permission denied");
    expectFailure([&] { MessageBase::open(platform); }, "Permission denied");
    EXPECT_EQ(platform.openFiles(), 0);
  }
}

TEST(MessageBase, AFileThatShrinksDuringTheScanReadsAsZero) {
  FakePlatform platform;
  platform.putFile("CORV.DAT", messageBytes({{.board = "Main"}, {.board = "Main"}}));
  MessageBase base = MessageBase::open(platform);
  EXPECT_EQ(base.readMessageRecord(2).messageBoard(), "Main" + std::string(31, ' '));
  platform.rewriteFile("CORV.DAT", messageBytes({{.board = "Main"}}).substr(0, 100));
  EXPECT_EQ(base.readMessageRecord(2).bytes, MessageRecord{}.bytes);
  EXPECT_EQ(base.readMessageRecord(1).messageBoard(), std::string(35, '\0'));
}

}  // namespace
}  // namespace corvwait
