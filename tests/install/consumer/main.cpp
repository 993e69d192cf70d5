// Builds against the installed package alone: the C++ facade and the C header.
#include <quenwick/App.h>
#include <quenwick/quenwick.h>

#include <cstdio>

int main() {
  const auto status = Quenwick::Tracker::App::StartStatus();
  std::printf("status %d\n", static_cast<int>(status));
  return status == Quenwick::Tracker::StartStatusEnum::StartNotCalled ? 0 : 1;
}
