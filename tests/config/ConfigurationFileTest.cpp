#include <gtest/gtest.h>

#include <filesystem>

#include "config/ConfigurationFile.h"
#include "config/DataFolder.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "platform/FileSystem.h"

namespace Quenwick::Tracker::Config {
namespace {

std::unique_ptr<pugi::xml_document> Parse(const char* text) {
  auto document = std::make_unique<pugi::xml_document>();
  EXPECT_TRUE(document->load_string(text));
  return document;
}

TEST(CommonXmlTest, DocumentTextIsTheHouseForm) {
  auto document = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = document->append_child("Rec");
  root.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
  root.append_child("Empty");
  root.append_child("Text").append_child(pugi::node_pcdata).set_value("a<b & c>d \"q\"\r\nnext");
  pugi::xml_node list = root.append_child("List");
  list.append_child("string").append_child(pugi::node_pcdata).set_value("x");
  list.append_child("string");
  root.append_child("EmptyList");
  EXPECT_EQ(DocumentText(*document),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<Rec xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
            "  <Empty />\r\n"
            "  <Text>a&lt;b &amp; c&gt;d \"q\"&#xD;\nnext</Text>\r\n"
            "  <List>\r\n"
            "    <string>x</string>\r\n"
            "    <string />\r\n"
            "  </List>\r\n"
            "  <EmptyList />\r\n"
            "</Rec>");
}

TEST(CommonXmlTest, FilesRoundTripEveryCharacterOfTheirValues) {
  Testing::DataFolder folder;
  const std::string path = folder.File("rec.xml");
  auto document = std::make_unique<pugi::xml_document>();
  const std::string value = "  blanks, <tags> & \"quotes\"\r\n\tnon-ASCII \xC3\xA9 ";
  pugi::xml_node root = document->append_child("Rec");
  root.append_child("Value").append_child(pugi::node_pcdata).set_value(value.c_str());
  root.append_child("Blanks").append_child(pugi::node_pcdata).set_value("   ");
  ASSERT_TRUE(SerializeObject(*document, path));
  const auto text = Platform::ReadWholeFile(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("<?xml", 0), 0u);  // no byte-order mark
  EXPECT_EQ(text->substr(text->size() - 6), "</Rec>");

  const auto back = DeserializeObject(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->document_element().child("Value").child_value()), value);
  EXPECT_EQ(std::string(back->document_element().child("Blanks").child_value()), "   ");
  EXPECT_EQ(DocumentText(*back), *text);
}

TEST(CommonXmlTest, UnreadableFilesGiveNothingAndALine) {
  Testing::DataFolder folder;
  EXPECT_FALSE(DeserializeObject(folder.File("absent.xml")));
  Platform::WriteFileAtomically(folder.File("torn.xml"), "<?xml version=\"1.0\"?>\r\n<Rec>\r\n  <A>1</A>\r\n  <B");
  EXPECT_FALSE(DeserializeObject(folder.File("torn.xml")));
  Platform::WriteFileAtomically(folder.File("empty.xml"), "");
  EXPECT_FALSE(DeserializeObject(folder.File("empty.xml")));
  const std::string log = folder.DebugLog();
  std::size_t lines = 0;
  for (std::size_t at = log.find("DeserializeObject"); at != std::string::npos;
       at = log.find("DeserializeObject", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u);
}

TEST(CommonXmlTest, NoDtdIsProcessedAndNoEntityResolved) {
  Testing::DataFolder folder;
  Platform::WriteFileAtomically(folder.File("secret.txt"), "TOPSECRET");
  const std::string path = folder.File("evil.xml");
  Platform::WriteFileAtomically(path,
                                "<?xml version=\"1.0\"?>\n<!DOCTYPE Rec [\n"
                                "  <!ENTITY ext SYSTEM \"file://" +
                                    folder.File("secret.txt") +
                                    "\">\n"
                                    "  <!ENTITY inner \"expanded\">\n]>\n"
                                    "<Rec><A>&ext;</A><B>&inner;</B></Rec>");
  const auto document = DeserializeObject(path);
  ASSERT_TRUE(document);
  const std::string text = DocumentText(*document);
  EXPECT_EQ(text.find("TOPSECRET"), std::string::npos);
  EXPECT_EQ(text.find("expanded"), std::string::npos);
}

TEST(CommonXmlTest, AWriteRefusedForAccessRightsDiscardsTheClientState) {
  Testing::DataFolder folder;
  const auto document = Parse("<Rec><A>1</A></Rec>");
  AppState::Get().SetConfigObj(std::make_shared<Config::ConfigurationObj>());

  // Another failure (no such folder) is only a line.
  EXPECT_FALSE(SerializeObject(*document, folder.File("missing/rec.xml")));
  EXPECT_TRUE(AppState::Get().ConfigObj());

  const std::string locked = folder.File("locked");
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A privileged user writes anywhere; sysfs refuses even them.
  const bool privileged = Platform::ProbeAppend(locked + "/probe") == Platform::ProbeResult::Ok;
  const std::string refused = privileged ? "/sys/qwtest-rec.xml" : locked + "/rec.xml";
  EXPECT_FALSE(SerializeObject(*document, refused));
  EXPECT_FALSE(AppState::Get().ConfigObj());
  EXPECT_NE(folder.DebugLog().find("SerializeObject"), std::string::npos);
}

}  // namespace
}  // namespace Quenwick::Tracker::Config
