// Device trees of every shape, sound and damaged, for the tests of both roads.
#pragma once

#include <random>

#include "tests/support/data.h"

struct sample_tree {
    std::string name;
    byte_vector blob;
};

// Each has the model "sample", and its only memory from here on.
inline constexpr uint32_t sample_ram_start = 0x42000000;
std::vector<sample_tree> sound_trees();

// One defect each, of those that fdt_check_header lets through.
std::vector<sample_tree> damaged_trees();

// How far its reader may go when nothing but the header gives the tree's size.
uint32_t declared_size(const byte_vector& blob);

// Gives the sound trees with one to four wrong words; the same ones for the same seed.
class tree_spoiler {
public:
    explicit tree_spoiler(unsigned seed) : random_(seed) {}

    sample_tree next();

private:
    uint32_t below(size_t limit) { return random_() % limit; }
    uint32_t wrong_word(uint32_t right, size_t tree_size);

    std::vector<sample_tree> sound_ = sound_trees();
    std::mt19937 random_;
};
