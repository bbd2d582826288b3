/*
 * Turns code addresses into readable function names for backtraces. SymbolizedBacktrace first uses
 * what the C library reports and falls back to SymbolNameForAddress, which finds the loaded ELF
 * file holding the address, subtracts its load bias and searches that file's sorted symbol table.
 * Tables are read from disk once per path and kept in a mutex-guarded cache for the life of the
 * process. Failures surface as empty tables or strings, and the backtrace then prints the C
 * library's raw text.
 */
#include "open_util/net/symbolizer.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "open_util/base/string_util.h"

namespace tarvex::net {

namespace {

// A size of 0 means the symbol table gives no extent, and the lookup then skips its end check.
struct FunctionSymbol {
  uintptr_t start;  // file address
  uintptr_t size;
  std::string name;
};

// The function symbols of one ELF file, sorted by address.
using SymbolTable = std::vector<FunctionSymbol>;

// Returns an empty table when the file can't be opened, mapped or recognised as 64-bit ELF. Names
// are copied into strings, so nothing in the result points into the mapping.
SymbolTable LoadSymbols(const std::string& path) {
  SymbolTable table;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return table;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    close(fd);
    return table;
  }
  const size_t size = st.st_size;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) return table;
  const auto* base = static_cast<const uint8_t*>(map);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  // Compares by subtraction because off + len could wrap. With size 100, off 90 and len 20, the
  // test is 20 <= 10 and fails; checking off first keeps size - off from wrapping.
  auto in_file = [size](uint64_t off, uint64_t len) { return off <= size && len <= size - off; };
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_shentsize != sizeof(Elf64_Shdr) ||
      !in_file(eh->e_shoff, uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr))) {
    munmap(map, size);
    return table;
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
  // The full table when present, else the dynamic one.
  for (uint32_t want : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
    for (int i = 0; i < eh->e_shnum; ++i) {
      const Elf64_Shdr& sh = sections[i];
      // For a symbol section, sh_link is the index of its string table, so it must be in range
      // before it is used below.
      if (sh.sh_type != want || sh.sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strings = sections[sh.sh_link];
      if (!in_file(sh.sh_offset, sh.sh_size) || !in_file(strings.sh_offset, strings.sh_size)) {
        continue;
      }
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh.sh_offset);
      const char* names = reinterpret_cast<const char*>(base + strings.sh_offset);
      const size_t n = sh.sh_size / sizeof(Elf64_Sym);
      for (size_t k = 0; k < n; ++k) {
        const Elf64_Sym& sym = syms[k];
        // Functions imported from other objects usually appear with value 0 and have no code here
        // to match.
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 ||
            sym.st_name >= strings.sh_size) {
          continue;
        }
        const char* name = names + sym.st_name;
        // The length is capped at the rest of the string section, so a name lacking its terminator
        // can't read beyond it.
        table.push_back({sym.st_value, sym.st_size,
                         std::string(name, strnlen(name, strings.sh_size - sym.st_name))});
      }
    }
    if (!table.empty()) break;
  }
  munmap(map, size);
  // The binary search in SymbolNameForAddress depends on this order. Aliases sharing a start
  // address end up in no particular order.
  std::sort(table.begin(), table.end(),
            [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
  return table;
}

struct LoadedObject {
  std::string path;
  uintptr_t bias = 0;
  bool found = false;
};

// The loaded file whose segments contain `addr`.
LoadedObject FindObject(uintptr_t addr) {
  struct Search {
    uintptr_t addr;
    LoadedObject result;
  } search{addr, {}};
  // The callback is a plain function pointer and can't capture, so the search state travels
  // through data. Returning 1 ends the iteration at the first match.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (s->addr >= start && s->addr < start + ph.p_memsz) {
            // The main program is reported with an empty name, so it is opened through
            // /proc/self/exe.
            s->result.path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name
                                                                   : "/proc/self/exe";
            s->result.bias = info->dlpi_addr;
            s->result.found = true;
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.result;
}

// Names that don't demangle, such as main, come back unchanged. The demangler allocates its result
// with malloc, hence the free.
std::string Demangle(const std::string& name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !out) return name;
  std::string text(out);
  free(out);
  return text;
}

}  // namespace

std::string SymbolNameForAddress(const void* addr) {
  static std::mutex mu;
  // Never deleted, so lookups still work while static objects are being destroyed.
  static auto* tables = new std::map<std::string, std::shared_ptr<const SymbolTable>>();
  const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  LoadedObject obj = FindObject(a);
  if (!obj.found) return std::string();
  std::shared_ptr<const SymbolTable> table;
  {
    std::lock_guard<std::mutex> l(mu);
    auto& slot = (*tables)[obj.path];
    // Loading happens under the lock, so concurrent callers don't read the same file twice. An
    // empty table is cached too, and a file that failed is not tried again.
    if (!slot) slot = std::make_shared<const SymbolTable>(LoadSymbols(obj.path));
    // Tables are const once stored, so the search below needs no lock.
    table = slot;
  }
  const uintptr_t file_addr = a - obj.bias;
  // Finds the first symbol starting beyond the address, then steps back one. Address 0x5010 with
  // bias 0x4000 gives 0x1010; a function at 0x1000 of size 0x20 ends before 0x1020 and matches,
  // while one of size 0x10 would not.
  auto it = std::upper_bound(
      table->begin(), table->end(), file_addr,
      [](uintptr_t v, const FunctionSymbol& s) { return v < s.start; });
  if (it == table->begin()) return std::string();
  --it;
  if (it->size != 0 && file_addr >= it->start + it->size) return std::string();
  return Demangle(it->name);
}

std::string SymbolizedBacktrace(void* const* addrs, int count) {
  std::string out;
  if (count <= 0) return out;
  // Returns a single malloc block holding both the pointers and the strings, so one free after the
  // loop releases it all.
  char** texts = backtrace_symbols(addrs, count);
  if (!texts) return out;
  for (int i = 0; i < count; ++i) {
    const unsigned long addr = reinterpret_cast<unsigned long>(addrs[i]);
    const std::string text = texts[i];
    // The text looks like path(name+0x1f) [address]. For a function that isn't exported it is
    // path(+0x1f), which leaves the name empty.
    size_t open = text.find('(');
    size_t plus = open == std::string::npos ? open : text.find('+', open);
    std::string name;
    if (plus != std::string::npos) {
      name = text.substr(open + 1, plus - open - 1);
      if (!name.empty()) name = Demangle(name);
    }
    // The C library sees only exported symbols: look the others up.
    if (name.empty()) name = SymbolNameForAddress(addrs[i]);
    if (name.empty()) name = text;
    StringPrintf(&out, "%#lx\t%s\n", addr, name.c_str());
  }
  free(texts);
  return out;
}

}  // namespace tarvex::net
