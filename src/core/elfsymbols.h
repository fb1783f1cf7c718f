#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// The function symbols of one ELF object file, from its full symbol table when
// it has one: the dynamic table alone misses static and hidden functions, and
// so all of a statically linked executable's own code. Immutable once read, so
// one instance may be shared between threads. Empty where the file cannot be
// read or is no ELF file of this machine's class.
class ElfSymbols {
public:
    explicit ElfSymbols(const std::string& path);

    struct Function {
        std::uintptr_t start;  // file-relative
        std::uintptr_t size;   // 0 where the symbol has none
        const char* name;      // mangled; lives as long as this object
    };

    // The function holding `address` (file-relative). Aliases share a start;
    // a sized symbol wins over an unsized one, and an unsized symbol claims
    // the addresses up to the next symbol.
    std::optional<Function> find(std::uintptr_t address) const;

private:
    struct Symbol {
        std::uintptr_t start;
        std::uintptr_t size;
        std::size_t name;  // offset into m_names
    };

    void parse(const unsigned char* data, std::size_t size);

    std::vector<Symbol> m_symbols;
    std::string m_names;
};

// The symbols of the object file at `path`, read on the first request and kept
// for the life of the process. Thread-safe.
const ElfSymbols& elf_symbols(const std::string& path);

// The last component of a module path, for traces and profiles.
std::string module_name(const std::string& path);

// Where a code address lies.
struct CodeLocation {
    bool found = false;        // a loaded object holds the address
    std::string module;        // path of that object; the executable's real path
    std::uintptr_t bias = 0;   // run-time address minus file address
    std::string function;      // demangled; empty when no symbol names it
    std::uintptr_t start = 0;  // run-time start of `function`
};

// Looks `address` up in the loaded objects and their symbol tables.
// Thread-safe; reads each object file once.
CodeLocation locate_code(std::uintptr_t address);

// The readable form of a mangled C++ name; other names unchanged.
std::string demangle(const char* name);

}  // namespace veltrane
