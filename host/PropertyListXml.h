// XML property-list text, written and read as libplist 2.2 wrote and read it
// for the host's state files before the host had its own: the same bytes for
// the same values, and the same tree or the same refusal for the same text
// (entities, CDATA, comments, white space, how numbers are read and what
// breaks a file). Files written by earlier hosts are read as they were.
//
// Only memory comes from outside: everything is allocated through operator
// new, so running short throws std::bad_alloc and is never taken for a
// malformed file, and no node is ever dropped for it.
//
// The reader checks only what libplist checked; StateFile.cpp's own walk of
// the markup before it is the strict layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::plist_xml {

enum class Kind : uint8_t { Dictionary, Array, String, Data, Integer, Real, Boolean, Date };

inline constexpr uint32_t kNoNode = UINT32_MAX;

struct Node {
    Kind kind = Kind::Dictionary;
    uint32_t parent = kNoNode;
    std::string key;   // in a dictionary: the key it is held under
    std::string text;  // a string's bytes (as in the file, entities resolved), data's decoded bytes
    // An integer as 64-bit two's complement (a negative one as its
    // unsigned bits); a boolean as 0 or 1.
    uint64_t integer = 0;
    double real = 0;
    std::vector<uint32_t> children;  // a container's, in the file's order
};

// nodes[0] is the top-level value; a node's children index into nodes. A
// key that a dictionary holds twice keeps its first place and last value.
struct Tree {
    std::vector<Node> nodes;
};

// Parses a whole file into `tree` (emptied first). False for text that is
// no property list to libplist: nothing usable is left in `tree` then.
bool Parse(std::string_view xml, Tree& tree);

// Appends a property list's text to a string, value by value, depth first:
// the head with the first call, the tail with Finish. Depth 0 is the
// top-level value.
class Writer {
public:
    explicit Writer(std::string& out);
    // A container's opening tag, or "<dict/>" or "<array/>" when it is
    // empty (then there is no Close).
    void Open(Kind container, unsigned depth, bool empty);
    void Close(Kind container, unsigned depth);
    void Key(std::string_view key, unsigned depth);
    void String(std::string_view text, unsigned depth);
    void Integer(int64_t value, unsigned depth);
    void Real(double value, unsigned depth);
    void Data(const uint8_t* bytes, size_t length, unsigned depth);
    void Finish();

private:
    void Indent(unsigned depth);
    void Escaped(std::string_view text);

    std::string& out_;
};

}  // namespace host::plist_xml
