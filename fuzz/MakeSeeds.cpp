// Writes the seed corpora of the fuzz targets from the library's own writers
// (the state file, the system-information file, the event log) and from the
// answer grammar of the server protocol. Run it from the fuzz build:
//   build-fuzz/bin/fuzz_make_seeds fuzz/corpus
// The seeds are checked in; run it again when a format changes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "log/EventLog.h"
#include "log/Events.h"
#include "platform/FileSystem.h"
#include "support/FuzzClientState.h"
#include "sysinfo/SysInfoXml.h"

namespace fs = std::filesystem;
using namespace Quenwick::Tracker;

namespace {

// A stream does not create missing folders, so they are made first. Binary mode keeps line endings
// and raw bytes as given, and the temporary stream closes the file at the end of its statement.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be read becomes an empty text, and so an empty seed, instead of an error.
std::string ReadBack(const std::string& path) { return Quenwick::Platform::ReadWholeFile(path).value_or(""); }

void StateFiles(const fs::path& out) {
  auto config = AppState::Get().ConfigObj();
  // Saved and copied out before the update below, so that the first seed shows the plain
  // registered state. Both seeds are read from the same state file.
  Config::Configuration::SaveConfig(*config);
  Write(out / "config_file" / "registered.xml", ReadBack(FileHandler::PathOf(FileHandler::kConfigFile)));
  auto proxy = std::make_shared<Config::QWProxy>();
  proxy->SetAddress("http://proxy.example:3128");
  proxy->SetUsername("user");
  proxy->SetPassword("secret");
  config->Update([&](Config::ConfigurationValues& v) {
    v.Proxy = proxy;
    v.FeatureList = {Config::Feature("Open", true), Config::Feature("Save", false)};
    v.FeatureWhitelist = {"Open", ""};
    v.MTime = 1370095509123;
    v.SEQ = 42;
  });
  // No SaveConfig follows the update: the second seed relies on this call to write the changed
  // state to the file.
  Config::Configuration::UpdateLastCallHome();
  Write(out / "config_file" / "proxy-features.xml", ReadBack(FileHandler::PathOf(FileHandler::kConfigFile)));
}

void SysInfoFiles(const fs::path& out) {
  SystemInfo::SysInfoObj record;
  // Lists get one or two entries and the offset a fraction, so the seed shows repeated values and
  // a number that is not whole. The record goes straight to text, without a file in the data
  // folder.
  record.CLRVersion = {"4.0.30319 0"};
  record.UTCOffset = 5.5;
  record.CPUArchitecture = 64;
  record.OsWordLength = 64;
  record.CoreCount = 8;
  record.ProcessorCount = 1;
  record.HasBattery = true;
  record.LidPresent = true;
  record.ScreenCount = 2;
  record.CurrentUICulture = 1033;
  record.CurrentCulture = 2057;
  record.RAM = "16384";
  record.OS = "Debian GNU/Linux 12 (bookworm)";
  record.MACAddress = {"02:42:AC:11:00:02", "02:42:AC:11:00:03"};
  record.CPU = {"GenuineIntel Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz"};
  record.GPU = {"Intel Corporation UHD Graphics 620", "llvmpipe"};
  record.ScreenRes = "1920x1080";
  Write(out / "sysinfo_file" / "laptop.xml", SystemInfo::SysInfoXml::ToFileText(record));
  // A default record shows what the writer makes of fields that were never set.
  Write(out / "sysinfo_file" / "empty.xml", SystemInfo::SysInfoXml::ToFileText(SystemInfo::SysInfoObj{}));
}

void EventLogs(const fs::path& out) {
  const std::string path = FileHandler::PathOf(FileHandler::kLogFile);
  EventLog::CreateLogFile(path);
  EventLog::LogEvent("App Start :> 0001", std::nullopt);
  EventLog::LogEvent(CustomEvent("Session Start :> 0012 :> s-1 ", "s-1"));
  EventLog::LogEvent("Open :> 0010 :> file ", std::nullopt);
  EventLog::LogEvent(CustomEvent("Session Stop :> 0013 :> s-1 ", "s-1"));
  EventLog::LogEvent("App Stop :> 0002", std::nullopt);
  Write(out / "log_readers" / "sessions.log", ReadBack(path));
  Write(out / "log_readers" / "header-only.log", EventLog::FormatHeaderLine("2013-06-01T14:05:09", 7) + "\r\n");
}

// One folder for each answer harness. The sync texts carry a last line for the signature, whose
// content is free because that harness passes the verdict in as a flag. Version and message texts
// have none, since the signing server appends it.
void Answers(const fs::path& out) {
  const fs::path sync = out / "sync_answer";
  Write(sync / "upload", "http://127.0.0.1/upload\n\n****CONFIG\nsynctimethreshold:60\nftflag:1\n\nsig");
  Write(sync / "null", "null\n\n****CONFIG\nclientid:abc\nserverkey:AQAB\nmute:10\nftlist:Open;Save\n\nsig");
  Write(sync / "purgelog", "PURGELOG\n\n****CONFIG\nlogseq:42\nfilesizethreshold:2048\n\nsig");
  // Besides the reach-out block, this covers awkward values: an empty item between two separators,
  // a number with a plus sign, and a negative one with spaces around it.
  Write(sync / "nolog-reachout",
        "NOLOG\n\n****REACHOUT\n2|400x300|1|http://127.0.0.1/page\n\n****CONFIG\nFTWHITELIST:a;;b\n"
        "versiontimethreshold:+7\nmessagetimethreshold: -3 \nsystemtimethreshold:24\ndebugenabled:1\n"
        "callhomeurl:http://127.0.0.1/kt.req\n\nsig");
  Write(sync / "flushall", "FLUSHALL\nsig");

  const fs::path registration = out / "registration_answer";
  // Includes empty lists and a mute value that is not a number. The last line is there to be set
  // aside, so no setting is lost with it.
  Write(registration / "full",
        "clientid:0f8fad5b-d9cb-469f-a165-70867728950e\nserverkey:AQAB\nsynctimethreshold:30\n"
        "versiontimethreshold:30\nmessagetimethreshold:1\nsystemtimethreshold:24\nftflag:1\n"
        "filesizethreshold:1024\nftlist:\nftwhitelist:\nlogseq:1\nmute:x\nend");
  Write(registration / "status", "AuthFail");

  const fs::path version = out / "version_answer";
  Write(version / "newer", "1\n2.1.0.5\n2.1\nhttp://127.0.0.1/download\nhttp://127.0.0.1/changes");
  Write(version / "uptodate", "0");
  // Ends after the second of the five lines that the "newer" seed has, so the reader runs out of
  // lines.
  Write(version / "short", "1\n2.1.0.5");

  const fs::path message = out / "message_answer";
  Write(message / "text", "1\n1:Hello there");
  Write(message / "url", "2\n2:http://127.0.0.1/news\nmore");
  Write(message / "none", "0\n");
  Write(message / "status", "ServerError");

  const fs::path utf16 = out / "utf16";
  // The harness takes the first byte as the buffer size. Here 16 bytes hold seven units and the
  // terminator, so the text is cut to "Quenwic".
  Write(utf16 / "ascii", std::string("\x10") + "Quenwick event");
  // Seven bytes leave room for two units and the terminator: exactly the surrogate pair of the
  // first character, with one odd byte that must stay untouched.
  Write(utf16 / "pairs", std::string("\x07") + "\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9");
  // The explicit length is needed because the text contains zero bytes, and without it the string
  // would end after the first byte. Read as little-endian units, the rest is D800, 0041, DC00,
  // 0042: both surrogates stand alone.
  Write(utf16 / "lone-surrogate", std::string("\x09\x00\xD8\x41\x00\x00\xDC\x42\x00", 9));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_seeds CORPUS_FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  Quenwick::Fuzzing::InstallClientState();
  // Installing prepares the folder, settings and keys, but only the reset hands AppState the
  // configuration object that StateFiles fetches.
  Quenwick::Fuzzing::ResetClientState();
  StateFiles(out);
  SysInfoFiles(out);
  EventLogs(out);
  Answers(out);
  return 0;
}
