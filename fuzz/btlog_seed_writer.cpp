// Writes the seed logs of the ".btlog" reader's fuzz target into the folder given.
#include "fuzz/btlog_seeds.h"
#include "fuzz/seed_writer.h"

int main(int argc, char* argv[]) {
  return kxfuzz::writeSeeds(argc, argv, "usage: btlog_seed_writer FOLDER\n", kxfuzz::btlogSeeds);
}
