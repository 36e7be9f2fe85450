// Writes the seed logs of the ".fbl" reader's fuzz target into the folder given.
#include "fuzz/fbl_seeds.h"
#include "fuzz/seed_writer.h"

int main(int argc, char* argv[]) {
  return kxfuzz::writeSeeds(argc, argv, "usage: fbl_seed_writer FOLDER\n", kxfuzz::fblSeeds);
}
