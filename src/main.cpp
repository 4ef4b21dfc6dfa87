// Placeholder entry point until start-up lands.
#include "common/config.h"
#include "config/provider.h"

int main() {
  vantorix::common::InitConfig();
  vantorix::config::InitProviders();
  return 0;
}
