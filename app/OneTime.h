#pragma once
// The unit-start instance check, named after the version block's product name.

// Returns false when another process already holds the product's lock. The
// product name is empty, which names no lock: the check then never refuses and
// the start guard's lock (named after the program file) keeps a second instance out.
bool OneTimeCheck();
