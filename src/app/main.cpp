// The kestrin program: the data-feed service.
#include <cstdio>

#include "kestrin_version.h"

int main(int argc, char** argv) {
  std::printf("kestrin %s\n", KESTRIN_VERSION_TEXT);
  return 0;
}
