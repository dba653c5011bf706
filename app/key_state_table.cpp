// The key table.
#include "app/key_state_table.h"

// Keeps one flag per key code and checks callers' codes against the table's size; clear comes
// first, as the constructor sets nothing.
void KeyStateTable::clear() {
    for (unsigned key = 0; key < kKeyCount; ++key) {
        keys[key] = false;
    }
}

void KeyStateTable::markDown(unsigned key) {
    if (key < kKeyCount) {
        keys[key] = true;
    }
}

void KeyStateTable::markUp(unsigned key) {
    if (key < kKeyCount) {
        keys[key] = false;
    }
}

bool KeyStateTable::isDown(unsigned key) { return key < kKeyCount && keys[key]; }
