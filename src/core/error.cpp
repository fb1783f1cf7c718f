#include "core/error.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define VELTRANE_ELF_TRACES 1
#elif defined(__APPLE__)
#include <execinfo.h>
#endif

namespace veltrane {

namespace {
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#ifdef VELTRANE_ELF_TRACES
// The function symbols of one ELF file, from its full symbol table, so that
// functions that are not exported (all of a statically linked executable's
// own code) still get their names. Read once per file, on the first trace.
class SymbolTable {
public:
    explicit SymbolTable(const char* path) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        void* map = MAP_FAILED;
        if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(ElfW(Ehdr))))
            map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return;
        read(static_cast<const char*>(map), static_cast<size_t>(st.st_size));
        ::munmap(map, static_cast<size_t>(st.st_size));
    }

    bool relocatable() const { return m_relocatable; }

    // Name and offset of the function containing `address` (file-relative).
    bool find(uintptr_t address, std::string& name, uintptr_t& offset) const {
        auto it = std::upper_bound(m_symbols.begin(), m_symbols.end(), address,
                                   [](uintptr_t a, const Symbol& s) { return a < s.start; });
        if (it == m_symbols.begin())
            return false;
        --it;
        if (address >= it->start + std::max<uintptr_t>(it->size, 1))
            return false;
        name = it->name;
        offset = address - it->start;
        return true;
    }

private:
    struct Symbol {
        uintptr_t start;
        uintptr_t size;
        std::string name;
    };

    void read(const char* data, size_t size) {
        auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(data);
        if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_shoff == 0 ||
            eh->e_shoff + eh->e_shnum * sizeof(ElfW(Shdr)) > size)
            return;
        m_relocatable = eh->e_type == ET_DYN;
        auto* sh = reinterpret_cast<const ElfW(Shdr)*>(data + eh->e_shoff);
        for (int pass = 0; pass < 2 && m_symbols.empty(); ++pass) {
            // The full table first; the dynamic one if the file was stripped.
            const unsigned type = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
            for (unsigned i = 0; i < eh->e_shnum; ++i) {
                if (sh[i].sh_type != type || sh[i].sh_link >= eh->e_shnum)
                    continue;
                const ElfW(Shdr)& strtab = sh[sh[i].sh_link];
                if (sh[i].sh_offset + sh[i].sh_size > size || strtab.sh_offset + strtab.sh_size > size)
                    continue;
                auto* syms = reinterpret_cast<const ElfW(Sym)*>(data + sh[i].sh_offset);
                size_t count = sh[i].sh_size / sizeof(ElfW(Sym));
                for (size_t k = 0; k < count; ++k) {
                    if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || syms[k].st_value == 0 ||
                        syms[k].st_name >= strtab.sh_size)
                        continue;
                    const char* name = data + strtab.sh_offset + syms[k].st_name;
                    m_symbols.push_back({syms[k].st_value, syms[k].st_size,
                                         std::string(name, strnlen(name, strtab.sh_size - syms[k].st_name))});
                }
            }
        }
        std::sort(m_symbols.begin(), m_symbols.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
    }

    std::vector<Symbol> m_symbols;
    bool m_relocatable = true;
};

const SymbolTable& symbols_of(const char* path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SymbolTable>> tables;
    std::lock_guard lock(mutex);
    auto& table = tables[path];
    if (!table)
        table = std::make_unique<SymbolTable>(path);
    return *table;
}

// "module: function+0x12", or "module: +0x1234" where nothing is known.
std::string describe_frame(void* frame) {
    Dl_info info{};
    if (!dladdr(frame, &info) || !info.dli_fname)
        return "?";
    std::string module = base_name(info.dli_fname);
    if (module.empty())
        module.assign(1, '?');
    // A return address points after the call; look up the call itself.
    auto address = reinterpret_cast<uintptr_t>(frame) - 1;
    auto base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    const char* path = info.dli_fname;
    std::string exe;
    if (!*path || std::strchr(path, '/') == nullptr) {
        // The main program is reported by its argv[0]; read the real file.
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            exe.assign(buf, static_cast<size_t>(n));
            path = exe.c_str();
        }
    }
    const SymbolTable& table = symbols_of(path);
    uintptr_t fileAddress = table.relocatable() ? address - base : address;
    std::string name;
    uintptr_t offset = 0;
    char hex[32];
    if (table.find(fileAddress, name, offset)) {
        std::snprintf(hex, sizeof hex, "+0x%lx", static_cast<unsigned long>(offset + 1));
        return module + ": " + demangle(name.c_str()) + hex;
    }
    if (info.dli_sname) {
        std::snprintf(hex, sizeof hex, "+0x%lx",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frame) -
                                                 reinterpret_cast<uintptr_t>(info.dli_saddr)));
        return module + ": " + demangle(info.dli_sname) + hex;
    }
    std::snprintf(hex, sizeof hex, "+0x%lx", static_cast<unsigned long>(address + 1 - base));
    return module + ": " + hex;
}
#endif
}  // namespace

std::string current_trace(int skip) {
    std::string out = "Traceback (most recent call last):\n";
#if defined(VELTRANE_ELF_TRACES)
    std::vector<void*> frames(128);
    int n = backtrace(frames.data(), static_cast<int>(frames.size()));
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(n));
    for (int i = skip; i < n; ++i)
        lines.push_back(describe_frame(frames[static_cast<size_t>(i)]));
    // Outermost first, like the usual traceback reading order; the C
    // run-time's frames outside main tell nothing.
    int first = static_cast<int>(lines.size()) - 1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const std::string& l = lines[static_cast<size_t>(i)];
        auto colon = l.find(": ");
        if (colon != std::string::npos && l.compare(colon, 7, ": main+") == 0) {
            first = i;
            break;
        }
    }
    for (int i = first; i >= 0; --i) {
        out += "  ";
        out += lines[static_cast<size_t>(i)];
        out += '\n';
    }
#elif defined(__APPLE__)
    std::vector<void*> frames(128);
    int n = backtrace(frames.data(), static_cast<int>(frames.size()));
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames.data(), n), std::free);
    for (int i = n - 1; symbols && i >= skip; --i) {
        out += "  ";
        out += symbols.get()[i];
        out += '\n';
    }
#else
    (void)skip;
    out += "  (no call trace on this platform)\n";
#endif
    return out;
}

Error::Error(const std::string& what) : std::runtime_error(what), m_trace(current_trace(2)) {}

std::string exception_type_name(const std::exception& e) { return demangle(typeid(e).name()); }

}  // namespace veltrane
