// Which keys are down, by Windows virtual-key code (256 entries).
#pragma once

class KeyStateTable {
public:
    static constexpr unsigned kKeyCount = 256;

    KeyStateTable() {}
    KeyStateTable(const KeyStateTable&) = delete;
    KeyStateTable& operator=(const KeyStateTable&) = delete;

    void clear();
    // Codes of 256 or more have no entry: marking them changes nothing, and they
    // never read as down.
    void markDown(unsigned key);
    void markUp(unsigned key);
    bool isDown(unsigned key);

private:
    bool keys[kKeyCount];
};
