/*
 * Maps a code address to its module and function name. locate_code asks the dynamic loader for the
 * object holding the address and its load bias. It then looks the file-relative address up in that
 * object's symbols, which ElfSymbols reads from the ELF section headers and elf_symbols caches per
 * path. The loader's own symbol name serves where that lookup finds nothing. ElfSymbols keeps
 * function symbols sorted by start, with names held as offsets into one copied string table, so
 * the file mapping can be released right after parsing.
 */
#include "core/elfsymbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#if defined(__linux__)
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace veltrane {

ElfSymbols::ElfSymbols([[maybe_unused]] const std::string& path) {
#if defined(__linux__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    void* map = MAP_FAILED;
    // A zero-size file is left unmapped and yields no symbols.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return;
    // parse copies the names into m_names and the entries into m_symbols, so nothing points into
    // the mapping once it is gone.
    parse(static_cast<const unsigned char*>(map), std::size_t(st.st_size));
    ::munmap(map, std::size_t(st.st_size));
    std::sort(m_symbols.begin(), m_symbols.end(), [](const Symbol& a, const Symbol& b) {
        // Among aliases at one start, the smaller size sorts first, so an unsized entry comes
        // before a sized one and the sized one is met first when stepping back.
        return a.start != b.start ? a.start < b.start : a.size < b.size;
    });
#endif
}

std::optional<ElfSymbols::Function> ElfSymbols::find(std::uintptr_t address) const {
    // upper_bound gives the first symbol starting after address; stepping back reaches those
    // starting at or before it.
    auto it = std::upper_bound(m_symbols.begin(), m_symbols.end(), address,
                               [](std::uintptr_t a, const Symbol& s) { return a < s.start; });
    for (int back = 0; back < 4 && it != m_symbols.begin(); ++back) {
        --it;
        // The nearest start claims the address if its range covers it or it has no size. Up to
        // three earlier entries are tried by range only, which finds an enclosing function.
        // Example: entries at 0x100 of size 0x80 and 0x140 of size 0x10; address 0x160 misses the
        // second and lands in the first.
        if (address < it->start + it->size || (it->size == 0 && back == 0))
            return Function{it->start, it->size, m_names.c_str() + it->name};
    }
    return std::nullopt;
}

#if defined(__linux__)
void ElfSymbols::parse(const unsigned char* data, std::size_t size) {
    using Ehdr = ElfW(Ehdr);
    using Shdr = ElfW(Shdr);
    using Sym = ElfW(Sym);
    if (size < sizeof(Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0)
        return;
    Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    const unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    // Only the machine's own class is read, so the ElfW structs match the file. The section
    // table's offset and count are checked against the file size first, with the count tested by
    // division so the product cannot overflow.
    if (eh.e_ident[EI_CLASS] != nativeClass || eh.e_shentsize != sizeof(Shdr) || eh.e_shoff == 0 ||
        eh.e_shoff > size || std::size_t(eh.e_shnum) > (size - eh.e_shoff) / sizeof(Shdr))
        return;
    std::vector<Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), data + eh.e_shoff, sizeof(Shdr) * eh.e_shnum);
    // The full table first; the dynamic one if the file was stripped.
    for (const auto type : {SHT_SYMTAB, SHT_DYNSYM}) {
        const auto table = std::find_if(sections.begin(), sections.end(), [&](const Shdr& s) {
            return s.sh_type == decltype(s.sh_type)(type);
        });
        // sh_link names the string section belonging to this symbol table.
        if (table == sections.end() || table->sh_link >= sections.size() || table->sh_entsize != sizeof(Sym))
            continue;
        const Shdr& strings = sections[table->sh_link];
        if (table->sh_offset > size || table->sh_size > size - table->sh_offset || strings.sh_offset > size ||
            strings.sh_size > size - strings.sh_offset || strings.sh_size == 0)
            continue;
        m_names.assign(reinterpret_cast<const char*>(data + strings.sh_offset), strings.sh_size);
        // A name running to the section's end stops at this terminator instead of reading past
        // m_names.
        m_names.back() = '\0';
        const std::size_t count = table->sh_size / sizeof(Sym);
        m_symbols.reserve(count / 2);
        for (std::size_t i = 0; i < count; ++i) {
            Sym sym;
            std::memcpy(&sym, data + table->sh_offset + i * sizeof(Sym), sizeof sym);
            const int kind = sym.st_info & 0xf;
            // Keeps defined functions, including GNU indirect functions, that have a nonzero
            // address and a name offset inside the string table; the low four bits of st_info hold
            // the symbol type.
            if ((kind != STT_FUNC && kind != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF ||
                sym.st_value == 0 || sym.st_name >= m_names.size())
                continue;
            m_symbols.push_back({std::uintptr_t(sym.st_value), std::uintptr_t(sym.st_size), sym.st_name});
        }
        if (!m_symbols.empty())
            return;
    }
}
#else
void ElfSymbols::parse(const unsigned char*, std::size_t) {}
#endif

const ElfSymbols& elf_symbols(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const ElfSymbols>> files;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty pointer on the first request, and construction happens under the
    // lock, so each path is parsed once. The returned reference stays valid because entries are
    // never erased.
    auto& symbols = files[path];
    if (!symbols)
        symbols = std::make_unique<const ElfSymbols>(path);
    return *symbols;
}

CodeLocation locate_code([[maybe_unused]] std::uintptr_t address) {
    CodeLocation where;
#if defined(__linux__) || defined(__APPLE__)
    Dl_info info{};
#if defined(__linux__)
    link_map* map = nullptr;
    // RTLD_DL_LINKMAP also returns the object's link_map, whose l_addr is the load bias; dli_fbase
    // is used only when no map comes back.
    if (!dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return where;
    where.found = true;
    where.bias = map ? std::uintptr_t(map->l_addr) : reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::string readPath = info.dli_fname ? info.dli_fname : "";
    where.module = readPath;
    // The executable's own link_map entry has an empty l_name.
    if ((map && map->l_name && map->l_name[0] == '\0') || readPath.empty()) {
        // The executable itself: the path it was started by may be relative
        // or a link.
        readPath = "/proc/self/exe";
        char buffer[4096];
        const ssize_t n = ::readlink(readPath.c_str(), buffer, sizeof buffer - 1);
        if (n > 0)
            where.module.assign(buffer, std::size_t(n));
    }
    // Symbol starts are file addresses, so the bias is taken off for the lookup and added back to
    // the start. Example: bias 0x400000 and address 0x401234 look up 0x1234.
    if (auto f = elf_symbols(readPath).find(address - where.bias)) {
        where.function = demangle(f->name);
        where.start = f->start + where.bias;
    }
#else
    if (!dladdr(reinterpret_cast<void*>(address), &info))
        return where;
    where.found = true;
    where.bias = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    where.module = info.dli_fname ? info.dli_fname : "";
#endif
    // Falls back to the loader's nearest exported symbol when the ELF tables name nothing; on
    // macOS this is the only source.
    if (where.function.empty() && info.dli_sname && info.dli_saddr) {
        where.function = demangle(info.dli_sname);
        where.start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    }
#endif
    return where;
}

std::string module_name(const std::string& path) {
    const auto slash = path.rfind('/');
    // Example: "/usr/lib/libm.so.6" gives "libm.so.6"; a path without a slash comes back whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle returns malloc'd memory, hence std::free. A nonzero status, as for a plain C
    // name, returns the name unchanged.
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

}  // namespace veltrane
