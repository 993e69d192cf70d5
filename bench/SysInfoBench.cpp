// What one full collection of the machine description costs on this machine,
// beside the floor of reading the kernel's processor list once.
#include <benchmark/benchmark.h>

#include "platform/FileSystem.h"
#include "sysinfo/SysInfo.h"
#include "sysinfo/SysInfoXml.h"

namespace {

using Quenwick::Tracker::SystemInfo::SysInfo;

void BM_Floor_ReadProcessorList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Quenwick::Platform::ReadWholeFile("/proc/cpuinfo"));
}
BENCHMARK(BM_Floor_ReadProcessorList);

void BM_FullCollection(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SysInfo::GetSystemInformation());
}
BENCHMARK(BM_FullCollection);

// Writing the record as qwinfo.xml's text and reading it back.
void BM_FileText(benchmark::State& state) {
  const auto record = SysInfo::GetSystemInformation();
  for (auto _ : state) {
    const std::string text = Quenwick::Tracker::SystemInfo::SysInfoXml::ToFileText(record);
    benchmark::DoNotOptimize(Quenwick::Tracker::SystemInfo::SysInfoXml::FromFileText(text));
  }
}
BENCHMARK(BM_FileText);

}  // namespace
