#include "host/crash/crash_report.h"

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace host {
namespace {

constexpr size_t kPathSize = PATH_MAX + 32;
constexpr size_t kTextSize = 256;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kMaxFrames = 100;
constexpr size_t kMaxModules = 96;
constexpr size_t kMaxCode = 512;          // executable mappings
constexpr size_t kScanWords = 16 * 1024;  // 128 KB of stack searched for return addresses
constexpr size_t kSymbolSize = 256;
constexpr size_t kStackDumpWords = 1024;  // 8 KB of stack
constexpr size_t kStackWordsPerLine = 4;
constexpr size_t kCodeBytes = 16;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Everything the handler needs, gathered at installation.
struct CrashState {
  bool installed = false;
  char reportPath[kPathSize] = {};
  char programPath[kPathSize] = {};
  char programName[kTextSize] = {};
  char title[kTextSize] = {};
  char user[kTextSize] = {};
  char machine[kTextSize] = {};
  long processors = 0;
  unsigned long long memoryMb = 0;
  long timeZoneOffset = 0;  // seconds east of UTC when installed
  void* altStack = nullptr;
  stack_t oldStack = {};
  struct sigaction oldActions[kSignalCount] = {};
};
CrashState s_state;
volatile sig_atomic_t s_written = 0;

// ---- async-signal-safe output ----------------------------------------------------------------

// A fixed buffer flushed to the file whenever it fills; nothing here allocates or locks.
struct Out {
  explicit Out(int file) : fd(file) {}
  int fd;
  char buffer[1024] = {};
  size_t used = 0;

  void Flush() {
    size_t done = 0;
    while (done < used) {
      const ssize_t n = write(fd, buffer + done, used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    used = 0;
  }
  void Char(char c) {
    if (used == sizeof buffer) Flush();
    buffer[used++] = c;
  }
  void Str(const char* s) {
    if (!s) s = "(null)";
    while (*s) Char(*s++);
  }
  void Dec(unsigned long long v, int width = 0, char pad = ' ') {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    for (int i = n; i < width; ++i) Char(pad);
    while (n) Char(digits[--n]);
  }
  void SignedDec(long long v) {
    if (v < 0) {
      Char('-');
      Dec(0ull - (unsigned long long)v);
    } else {
      Dec((unsigned long long)v);
    }
  }
  void Hex(unsigned long long v, int width) {
    static const char kDigits[] = "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
      digits[n++] = kDigits[v & 15];
      v >>= 4;
    } while (v && n < 16);
    for (int i = n; i < width; ++i) Char('0');
    while (n) Char(digits[--n]);
  }
  void Line(const char* s) {
    Str(s);
    Str("\r\n");
  }
};

// Copies up to size - 1 characters.
void Copy(char* out, size_t size, const char* text) {
  size_t n = 0;
  if (text)
    for (; text[n] && n + 1 < size; ++n) out[n] = text[n];
  out[n] = 0;
}

// Reads memory that may not be mapped: through /proc/self/mem, which reports a fault as a
// failed read instead of raising a signal. False when the bytes cannot be read.
bool SafeRead(int memFd, uintptr_t address, void* out, size_t size) {
  if (memFd < 0) return false;
  const ssize_t n = pread(memFd, out, size, off_t(address));
  return n == ssize_t(size);
}

// ---- /proc/self/maps, read in the handler ----------------------------------------------------

struct MapLine {
  uintptr_t start, end, offset;
  char perms[5];
  const char* path;  // points into the line buffer; "" for anonymous mappings
};

// Parses one maps line in place ("start-end perms offset dev inode path").
bool ParseMapLine(char* line, MapLine* m) {
  auto hex = [](char** p, uintptr_t* v) {
    uintptr_t r = 0;
    int n = 0;
    for (;; ++*p, ++n) {
      const char c = **p;
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) break;
      r = r * 16 + uintptr_t(d);
    }
    *v = r;
    return n > 0;
  };
  char* p = line;
  if (!hex(&p, &m->start) || *p++ != '-' || !hex(&p, &m->end) || *p++ != ' ') return false;
  for (int i = 0; i < 4; ++i) m->perms[i] = *p ? *p++ : '-';
  m->perms[4] = 0;
  if (*p++ != ' ' || !hex(&p, &m->offset)) return false;
  // dev and inode, then blanks up to the path.
  for (int field = 0; field < 2; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  m->path = p;
  return true;
}

// Calls visit(line) for every line of /proc/self/maps; lines longer than the buffer are cut.
template <typename Visit>
void ForEachMapping(Visit visit) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[4096];
  char line[kPathSize + 128];
  size_t used = 0;
  bool cut = false;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        line[used] = 0;
        MapLine m;
        if (ParseMapLine(line, &m)) visit(m);
        used = 0;
        cut = false;
      } else if (used + 1 < sizeof line) {
        line[used++] = chunk[i];
      } else {
        cut = true;
      }
    }
  }
  (void)cut;
  close(fd);
}

const char* FilePart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// ---- report ----------------------------------------------------------------------------------

// How the signal came: a fault of the program's own code (the kernel's codes are positive), a
// signal the program sent itself (abort, raise), or one another process sent (kill, sigqueue).
enum class Origin { Fault, Self, Sent };

Origin OriginOf(const siginfo_t* info) {
  if (!info || info->si_code > 0) return Origin::Fault;
  return info->si_pid == getpid() ? Origin::Self : Origin::Sent;
}

const char* SignalSymbol(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "an unknown signal";
  }
}

// What the signal is on Linux, named as a fault of the program.
const char* SignalName(int sig, int code, Origin origin) {
  if (origin != Origin::Fault) {
    switch (sig) {
      case SIGSEGV: return "a Segmentation Fault signal";
      case SIGBUS: return "a Bus Error signal";
      case SIGFPE: return "an Arithmetic Exception signal";
      case SIGILL: return "an Illegal Instruction signal";
      case SIGABRT: return "an Abort";
      default: return "Unknown exception type";
    }
  }
  switch (sig) {
    case SIGSEGV: return "an Access Violation";
    case SIGBUS:
      switch (code) {
        case BUS_ADRALN: return "a Datatype Misalignment";
#ifdef BUS_MCEERR_AR
        case BUS_MCEERR_AR:
        case BUS_MCEERR_AO: return "a Hardware Memory Error";
#endif
        default: return "a Bus Error";
      }
    case SIGILL:
      switch (code) {
        case ILL_PRVOPC:
        case ILL_PRVREG: return "a Privileged Instruction";
        case ILL_BADSTK: return "a Stack Error";
        case ILL_COPROC: return "a Coprocessor Error";
        default: return "an Illegal Instruction";
      }
    case SIGABRT: return "an Abort";
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "an Integer Divide by Zero";
        case FPE_INTOVF: return "an Integer Overflow";
        case FPE_FLTDIV: return "a Float Divide by Zero";
        case FPE_FLTOVF: return "a Float Overflow";
        case FPE_FLTUND: return "a Float Underflow";
        case FPE_FLTRES: return "a Float Inexact Result";
        case FPE_FLTINV: return "a Float Invalid Operation";
        case FPE_FLTSUB: return "a Subscript Out of Range";
        default: return "a Float Exception";
      }
    default: return "Unknown exception type";
  }
}

// The kernel's account of a fault: what went wrong, by the signal's code.
const char* FaultDetail(int sig, int code) {
  switch (sig) {
    case SIGSEGV:
      switch (code) {
        case SEGV_MAPERR: return "address not mapped";
        case SEGV_ACCERR: return "no permission for the access";
        default: return nullptr;
      }
    case SIGBUS:
      switch (code) {
        case BUS_ADRALN: return "misaligned address";
        case BUS_ADRERR: return "no memory behind the address (past the end of a mapped file)";
        case BUS_OBJERR: return "hardware error of the mapped object";
        default: return nullptr;
      }
    case SIGILL:
      switch (code) {
        case ILL_ILLOPC: return "illegal opcode";
        case ILL_ILLOPN: return "illegal operand";
        case ILL_ILLADR: return "illegal addressing mode";
        case ILL_ILLTRP: return "illegal trap";
        case ILL_PRVOPC: return "privileged opcode";
        case ILL_PRVREG: return "privileged register";
        case ILL_COPROC: return "coprocessor error";
        case ILL_BADSTK: return "internal stack error";
        default: return nullptr;
      }
    default: return nullptr;
  }
}

// Civil date from days since 1970-01-01 (no C library, no locks).
void CivilFromDays(long long z, int* year, unsigned* month, unsigned* day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = (long long)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = int(y + (*month <= 2));
}

void WriteTime(Out& out) {
  const time_t now = time(nullptr);  // async-signal-safe
  if (now == time_t(-1)) return;
  const long long local = (long long)now + s_state.timeZoneOffset;
  long long days = local / 86400;
  long long secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  out.Dec(month);
  out.Char('/');
  out.Dec(day);
  out.Char('/');
  out.SignedDec(year);
  out.Char(' ');
  out.Dec(unsigned(secs / 3600), 2, '0');
  out.Char(':');
  out.Dec(unsigned(secs / 60 % 60), 2, '0');
  out.Char(':');
  out.Dec(unsigned(secs % 60), 2, '0');
}

uintptr_t ProgramCounter(const ucontext_t* uc) {
#if defined(__x86_64__)
  return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return uintptr_t(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

uintptr_t StackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return uintptr_t(uc->uc_mcontext.sp);
#else
  (void)uc;
  return 0;
#endif
}

void WriteRegisters(Out& out, const ucontext_t* uc) {
  out.Line("");
  out.Line("Registers:");
#if defined(__x86_64__)
  struct Reg {
    const char* name;
    int index;
  };
  static const Reg kRegs[] = {
      {"RAX", REG_RAX}, {"RBX", REG_RBX},   {"RCX", REG_RCX}, {"RDX", REG_RDX},
      {"RSI", REG_RSI}, {"RDI", REG_RDI},   {"RBP", REG_RBP}, {"RSP", REG_RSP},
      {"R8", REG_R8},   {"R9", REG_R9},     {"R10", REG_R10}, {"R11", REG_R11},
      {"R12", REG_R12}, {"R13", REG_R13},   {"R14", REG_R14}, {"R15", REG_R15},
      {"RIP", REG_RIP}, {"EFLGS", REG_EFL}, {"ERR", REG_ERR}, {"TRAPNO", REG_TRAPNO}};
  int column = 0;
  for (const Reg& r : kRegs) {
    if (column) out.Char(' ');
    out.Str(r.name);
    out.Char('=');
    out.Hex((unsigned long long)uc->uc_mcontext.gregs[r.index], 16);
    if (++column == 4) {
      out.Str("\r\n");
      column = 0;
    }
  }
  // CS, GS and FS share one greg word, 16 bits each.
  const unsigned long long segs = (unsigned long long)uc->uc_mcontext.gregs[REG_CSGSFS];
  out.Str("CS=");
  out.Hex(segs & 0xffff, 4);
  out.Str(" GS=");
  out.Hex((segs >> 16) & 0xffff, 4);
  out.Str(" FS=");
  out.Hex((segs >> 32) & 0xffff, 4);
  out.Str("\r\n");
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    out.Char('X');
    out.Dec(unsigned(i));
    out.Char('=');
    out.Hex(uc->uc_mcontext.regs[i], 16);
    out.Str((i % 4 == 3) ? "\r\n" : " ");
  }
  out.Str("SP=");
  out.Hex(uc->uc_mcontext.sp, 16);
  out.Str(" PC=");
  out.Hex(uc->uc_mcontext.pc, 16);
  out.Str(" PSTATE=");
  out.Hex(uc->uc_mcontext.pstate, 16);
  out.Str("\r\n");
#else
  (void)uc;
  out.Line("(not available on this processor)");
#endif
}

void WriteCodeBytes(Out& out, int memFd, uintptr_t pc) {
  out.Line("Bytes at CS:EIP:");
  unsigned char bytes[kCodeBytes];
  if (!SafeRead(memFd, pc, bytes, sizeof bytes)) {
    out.Line("(unreadable)");
    return;
  }
  for (unsigned char b : bytes) {
    out.Hex(b, 2);
    out.Char(' ');
  }
  out.Str("\r\n");
}

void WriteStackDump(Out& out, int memFd, uintptr_t sp) {
  out.Str("\r\nStack dump:\r\n");
  // The top of the mapping that holds the stack pointer bounds the dump.
  uintptr_t top = 0;
  ForEachMapping([&](const MapLine& m) {
    if (sp >= m.start && sp < m.end) top = m.end;
  });
  if (!top) {
    out.Line("Exception encountered during stack dump.");
    return;
  }
  size_t words = (top - sp) / sizeof(uintptr_t);
  if (words > kStackDumpWords) words = kStackDumpWords;
  for (size_t i = 0; i < words; ++i) {
    const uintptr_t address = sp + i * sizeof(uintptr_t);
    uintptr_t value;
    if (!SafeRead(memFd, address, &value, sizeof value)) {
      if (i % kStackWordsPerLine) out.Str("\r\n");
      out.Line("Exception encountered during stack dump.");
      return;
    }
    if (i % kStackWordsPerLine == 0) {
      out.Hex(address, 16);
      out.Str(": ");
    }
    out.Hex(value, 16);
    out.Str((i % kStackWordsPerLine == kStackWordsPerLine - 1 || i + 1 == words) ? "\r\n" : " ");
  }
}

// ---- call stack: raw return addresses, named from the modules' own symbol tables -------------

// The executable mappings of files and the files they belong to, gathered in the handler (static
// storage: nothing is allocated while the report is written).
struct CodeMap {
  uintptr_t start, end;
  uintptr_t base;  // where the file's first byte is mapped
  unsigned module;
};
struct CodeMaps {
  CodeMap maps[kMaxCode];
  size_t mapCount = 0;
  char modules[kMaxModules][kPathSize];
  size_t moduleCount = 0;
};
CodeMaps s_code;

void GatherCode() {
  CodeMaps& c = s_code;
  c.mapCount = 0;
  c.moduleCount = 0;
  uintptr_t base = 0;
  char basePath[kPathSize] = {};
  ForEachMapping([&](const MapLine& m) {
    if (m.path[0] != '/') return;
    if (m.offset == 0 || std::strcmp(basePath, m.path) != 0) {
      Copy(basePath, sizeof basePath, m.path);
      base = m.start - m.offset;
    }
    if (m.perms[2] != 'x' || c.mapCount == kMaxCode) return;
    unsigned module = 0;
    while (module < c.moduleCount && std::strcmp(c.modules[module], m.path) != 0) ++module;
    if (module == c.moduleCount) {
      if (c.moduleCount == kMaxModules) return;
      Copy(c.modules[c.moduleCount++], kPathSize, m.path);
    }
    c.maps[c.mapCount++] = {m.start, m.end, base, module};
  });
}

const CodeMap* CodeAt(uintptr_t address) {
  for (size_t i = 0; i < s_code.mapCount; ++i)
    if (address >= s_code.maps[i].start && address < s_code.maps[i].end) return &s_code.maps[i];
  return nullptr;
}

// Whether the bytes before `ret` end in a call instruction (x86-64: a relative call, or an
// indirect one through a register or memory operand), as they do before a return address.
bool FollowsCall(int memFd, uintptr_t ret) {
#if defined(__x86_64__)
  unsigned char b[8];
  if (ret < 8 || !SafeRead(memFd, ret - 8, b, sizeof b)) return false;
  if (b[3] == 0xE8) return true;  // call rel32
  for (int length : {2, 3, 4, 6, 7, 8}) {
    const unsigned char op = b[8 - length], modrm = b[8 - length + 1];
    if (op == 0xFF && ((modrm >> 3) & 7) == 2) return true;  // call r/m64
  }
  return false;
#else
  (void)memFd;
  (void)ret;
  return true;
#endif
}

// The call stack: the program counter, then the return addresses along the chain of frame
// pointers; where that chain is missing (code built without frame pointers), the words of the
// stack that are return addresses into loaded code (each follows a call instruction).
size_t CollectFrames(int memFd, const ucontext_t* uc, uintptr_t* frames, bool* scanned) {
  size_t count = 0;
  *scanned = false;
  if (!uc) return 0;
  const uintptr_t pc = ProgramCounter(uc), sp = StackPointer(uc);
  frames[count++] = pc;
  uintptr_t stackTop = 0;
  ForEachMapping([&](const MapLine& m) {
    if (sp >= m.start && sp < m.end) stackTop = m.end;
  });
  if (!stackTop) return count;
#if defined(__x86_64__)
  uintptr_t fp = uintptr_t(uc->uc_mcontext.gregs[REG_RBP]);
  size_t chained = 0;
  while (count < kMaxFrames && fp >= sp && fp + 16 <= stackTop && fp % sizeof(uintptr_t) == 0) {
    uintptr_t link[2];
    if (!SafeRead(memFd, fp, link, sizeof link) || !CodeAt(link[1])) break;
    frames[count++] = link[1];
    ++chained;
    if (link[0] <= fp) break;
    fp = link[0];
  }
  if (chained >= 2) return count;
  count = 1;
#endif
  *scanned = true;
  const uintptr_t end = stackTop - sp > kScanWords * sizeof(uintptr_t)
                            ? sp + kScanWords * sizeof(uintptr_t)
                            : stackTop;
  for (uintptr_t at = sp; at + sizeof(uintptr_t) <= end && count < kMaxFrames;
       at += sizeof(uintptr_t)) {
    uintptr_t value;
    if (!SafeRead(memFd, at, &value, sizeof value)) break;
    if (value == frames[count - 1] || value == pc) continue;  // a copy of the one before
    if (CodeAt(value) && FollowsCall(memFd, value)) frames[count++] = value;
  }
  return count;
}

// Reads exactly `size` bytes at `offset` of a file.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, static_cast<char*>(out) + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The nearest function symbol at or below each address (addresses of the file's own numbering)
// from the file's symbol table (or its dynamic one): names[i] gets the name ("" when none) and
// offsets[i] the distance from the symbol's start.
void NameFromFile(const char* path, const uintptr_t* addresses, size_t count,
                  char (*names)[kSymbolSize], uintptr_t* offsets) {
  for (size_t i = 0; i < count; ++i) names[i][0] = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf64_Ehdr eh;
  if (!ReadAt(fd, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
    close(fd);
    return;
  }
  // The full symbol table when the file has one, else the dynamic one.
  Elf64_Shdr table = {}, strings = {};
  bool found = false;
  for (uint32_t want : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
    for (unsigned i = 0; i < eh.e_shnum && !found; ++i) {
      Elf64_Shdr sh;
      if (!ReadAt(fd, eh.e_shoff + uint64_t(i) * sizeof sh, &sh, sizeof sh)) break;
      if (sh.sh_type != want || sh.sh_entsize != sizeof(Elf64_Sym) || sh.sh_link >= eh.e_shnum)
        continue;
      if (!ReadAt(fd, eh.e_shoff + uint64_t(sh.sh_link) * sizeof sh, &strings, sizeof strings))
        break;
      table = sh;
      found = true;
    }
    if (found) break;
  }
  if (!found) {
    close(fd);
    return;
  }
  uint64_t best[kMaxFrames] = {};  // the chosen symbol's start, per address
  uint32_t bestName[kMaxFrames] = {};
  bool have[kMaxFrames] = {};
  Elf64_Sym chunk[128];
  const uint64_t total = table.sh_size / sizeof(Elf64_Sym);
  for (uint64_t first = 0; first < total; first += 128) {
    const uint64_t n = total - first < 128 ? total - first : 128;
    if (!ReadAt(fd, table.sh_offset + first * sizeof(Elf64_Sym), chunk, n * sizeof(Elf64_Sym)))
      break;
    for (uint64_t k = 0; k < n; ++k) {
      const Elf64_Sym& sym = chunk[k];
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF || !sym.st_name)
        continue;
      for (size_t i = 0; i < count; ++i) {
        if (sym.st_value > addresses[i]) continue;
        if (sym.st_size && addresses[i] >= sym.st_value + sym.st_size) continue;
        if (!have[i] || sym.st_value > best[i]) {
          have[i] = true;
          best[i] = sym.st_value;
          bestName[i] = sym.st_name;
        }
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (!have[i]) continue;
    char* name = names[i];
    const ssize_t n = pread(fd, name, kSymbolSize - 1, off_t(strings.sh_offset + bestName[i]));
    name[n > 0 ? n : 0] = 0;
    offsets[i] = addresses[i] - best[i];
  }
  close(fd);
}

void WriteCallStack(Out& out, int memFd, const ucontext_t* uc) {
  out.Str("\r\nProgram Stack:\r\n");
  static uintptr_t frames[kMaxFrames];
  static char names[kMaxFrames][kSymbolSize];
  static uintptr_t offsets[kMaxFrames];
  bool scanned = false;
  GatherCode();
  const size_t count = CollectFrames(memFd, uc, frames, &scanned);
  if (count == 0) {
    out.Line("(no processor context)");
    return;
  }
  // Names, module by module: each address in the file's own numbering (position-independent
  // files are numbered from where their first byte is mapped).
  for (size_t i = 0; i < count; ++i) names[i][0] = 0;
  for (unsigned module = 0; module < s_code.moduleCount; ++module) {
    uintptr_t local[kMaxFrames];
    size_t which[kMaxFrames];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
      const CodeMap* map = CodeAt(frames[i]);
      if (!map || map->module != module) continue;
      // A return address names the call before it: look up the byte before it.
      local[n] = frames[i] - map->base - (i > 0 ? 1 : 0);
      which[n++] = i;
    }
    if (!n) continue;
    // Executables that are not position independent use their load addresses.
    const int fd = open(s_code.modules[module], O_RDONLY | O_CLOEXEC);
    Elf64_Ehdr eh;
    const bool fixed = fd >= 0 && ReadAt(fd, 0, &eh, sizeof eh) && eh.e_type == ET_EXEC;
    if (fd >= 0) close(fd);
    if (fixed)
      for (size_t k = 0; k < n; ++k) local[k] = frames[which[k]] - (which[k] > 0 ? 1 : 0);
    static char found[kMaxFrames][kSymbolSize];
    uintptr_t foundOffsets[kMaxFrames];
    NameFromFile(s_code.modules[module], local, n, found, foundOffsets);
    for (size_t k = 0; k < n; ++k) {
      Copy(names[which[k]], kSymbolSize, found[k]);
      offsets[which[k]] = foundOffsets[k] + (which[k] > 0 ? 1 : 0);
    }
  }
  // One line a frame: "0xADDRESS module: symbol + N bytes [module+0xOFFSET]"; the bracket gives
  // the place in the module's file for a tool that finds source lines later.
  for (size_t i = 0; i < count; ++i) {
    const CodeMap* map = CodeAt(frames[i]);
    out.Str("0x");
    out.Hex(frames[i], 16);
    out.Char(' ');
    const char* module = map ? FilePart(s_code.modules[map->module]) : nullptr;
    out.Str(module ? module : "<unknown module>");
    out.Str(": ");
    if (names[i][0]) {
      out.Str(names[i]);
      if (offsets[i]) {
        out.Str(" + ");
        out.Dec(offsets[i]);
        out.Str(" bytes");
      }
    } else {
      out.Str("<unknown symbol>");
    }
    if (map) {
      out.Str(" [");
      out.Str(module);
      out.Str("+0x");
      out.Hex(frames[i] - map->base, 1);
      out.Char(']');
    }
    out.Str("\r\n");
  }
  if (scanned)
    out.Line("(the frames after the first are return addresses found on the stack; some may be "
             "stale)");
}

void WriteModules(Out& out) {
  out.Str("\r\n\tModule list: names, addresses, sizes:\r\n");
  // One line per file: its first mapping (offset 0) gives the base, the last one the end.
  char current[kPathSize] = {};
  uintptr_t base = 0, end = 0;
  auto emit = [&]() {
    if (!current[0]) return;
    out.Str(current);
    out.Str(", loaded at 0x");
    out.Hex(base, 16);
    out.Str(" - ");
    out.Dec(end - base);
    out.Str(" bytes\r\n");
  };
  ForEachMapping([&](const MapLine& m) {
    if (m.path[0] != '/') return;
    if (std::strcmp(current, m.path) == 0 && m.start >= end) {
      end = m.end;
      return;
    }
    emit();
    Copy(current, sizeof current, m.path);
    base = m.start;
    end = m.end;
  });
  emit();
}

void WriteReport(int sig, siginfo_t* info, void* context) {
  const int fd = open(s_state.reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_SYNC, 0644);
  if (fd < 0) {
    static const char kMessage[] = "Error creating exception report\n";
    (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return;
  }
  const int memFd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  const auto* uc = static_cast<const ucontext_t*>(context);
  const uintptr_t pc = uc ? ProgramCounter(uc) : 0;
  const uintptr_t sp = uc ? StackPointer(uc) : 0;
  char module[kPathSize] = "Unknown";
  ForEachMapping([&](const MapLine& m) {
    if (pc >= m.start && pc < m.end && m.path[0]) Copy(module, sizeof module, FilePart(m.path));
  });

  Out out(fd);
  const Origin origin = OriginOf(info);
  const int code = info ? info->si_code : 0;
  out.Str(s_state.programName);
  out.Str(origin == Origin::Sent ? " received " : " caused ");
  out.Str(SignalName(sig, code, origin));
  out.Str(" (signal ");
  out.Dec(unsigned(sig));
  out.Str(", ");
  out.Str(SignalSymbol(sig));
  if (origin == Origin::Fault) {
    if (const char* detail = FaultDetail(sig, code)) {
      out.Str(": ");
      out.Str(detail);
    }
  } else if (origin == Origin::Self) {
    out.Str(", raised by the program itself");
  } else {
    out.Str(", sent by process ");
    out.Dec((unsigned long long)info->si_pid);
    out.Str(" of user ");
    out.Dec((unsigned long long)info->si_uid);
  }
  out.Str(") in module ");
  out.Str(module);
  out.Str(" at ");
  out.Hex(pc, 16);
  out.Line(".");
  out.Str("Exception handler called in ");
  out.Str(s_state.title);
  out.Line(".");
  out.Str("Error occurred at ");
  WriteTime(out);
  out.Line(".");
  out.Str(s_state.programPath);
  out.Str(", run by ");
  out.Str(s_state.user);
  out.Line(".");
  out.Dec((unsigned long long)s_state.processors);
  out.Str(" processor(s), type ");
  out.Str(s_state.machine);
  out.Line(".");
  out.Dec(s_state.memoryMb);
  out.Line(" MBytes physical memory.");
  if (origin == Origin::Sent) {
    out.Line("The signal came from another process: no fault of this program's code.");
  } else if (origin == Origin::Fault && sig == SIGSEGV && info) {
    bool write = false;
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code: the access was a write.
    if (uc) write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#endif
    out.Str(write ? "Write to" : "Read from");
    out.Str(" location ");
    out.Hex(uintptr_t(info->si_addr), 16);
    out.Line(" caused an access violation.");
  } else if (origin == Origin::Fault && sig == SIGBUS && info) {
    out.Str("Access to location ");
    out.Hex(uintptr_t(info->si_addr), 16);
    out.Line(" caused a bus error.");
  }
  if (uc) {
    WriteRegisters(out, uc);
    WriteCodeBytes(out, memFd, pc);
    WriteStackDump(out, memFd, sp);
  }
  WriteCallStack(out, memFd, uc);
  WriteModules(out);
  out.Flush();
  if (memFd >= 0) close(memFd);
  close(fd);
}

// Ends the process by the signal's default action.
[[noreturn]] void DieBy(int sig) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal the default action ignores or stops at
}

void OnFault(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // From here on every fault signal takes its default action: a second fault while the report
  // is written ends the process there (the one in progress is blocked and so ends it too).
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int other : kSignals) sigaction(other, &fallback, nullptr);
  if (!s_written) {
    s_written = 1;
    WriteReport(sig, info, context);
  }
  errno = savedErrno;
  // A fault repeats on return and ends the process by the default action; a signal that was
  // sent or raised is raised again for the same effect.
  if (!info || info->si_code <= 0) DieBy(sig);
}

}  // namespace

bool crash_install(const char* folder, const char* title) {
  crash_uninstall();
  CrashState& s = s_state;
  char base[PATH_MAX];
  if (!folder || !*folder) folder = ".";
  if (!realpath(folder, base)) return false;
  const size_t baseLength = std::strlen(base);
  if (baseLength + 1 + std::strlen(CRASH_REPORT_NAME) + 1 > sizeof s.reportPath) return false;
  std::memcpy(s.reportPath, base, baseLength);
  s.reportPath[baseLength] = '/';
  Copy(s.reportPath + baseLength + 1, sizeof s.reportPath - baseLength - 1, CRASH_REPORT_NAME);

  const ssize_t n = readlink("/proc/self/exe", s.programPath, sizeof s.programPath - 1);
  s.programPath[n > 0 ? n : 0] = 0;
  if (n <= 0) Copy(s.programPath, sizeof s.programPath, "Unknown");
  Copy(s.programName, sizeof s.programName, FilePart(s.programPath));
  if (char* dot = std::strrchr(s.programName, '.')) *dot = 0;
  Copy(s.title, sizeof s.title, title ? title : "");
  const struct passwd* pw = getpwuid(getuid());
  const char* user = pw && pw->pw_name ? pw->pw_name : std::getenv("USER");
  Copy(s.user, sizeof s.user, user ? user : "Unknown");
  struct utsname names;
  Copy(s.machine, sizeof s.machine, uname(&names) == 0 ? names.machine : "unknown");
  s.processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  const unsigned long long bytes =
      pages > 0 && pageSize > 0 ? (unsigned long long)pages * (unsigned long long)pageSize : 0;
  s.memoryMb = (bytes + (1ull << 20) - 1) >> 20;  // a part of a MB counts as a whole one
  const time_t now = time(nullptr);
  struct tm local;
  s.timeZoneOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;

  s.altStack = std::malloc(kAltStackSize);
  if (!s.altStack) return false;
  stack_t stack = {};
  stack.ss_sp = s.altStack;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, &s.oldStack) != 0) {
    std::free(s.altStack);
    s.altStack = nullptr;
    return false;
  }
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &action, &s.oldActions[i]) != 0) {
      for (size_t k = 0; k < i; ++k) sigaction(kSignals[k], &s.oldActions[k], nullptr);
      sigaltstack(&s.oldStack, nullptr);
      std::free(s.altStack);
      s.altStack = nullptr;
      return false;
    }
  }
  s.installed = true;
  s_written = 0;
  return true;
}

void crash_uninstall() {
  CrashState& s = s_state;
  if (!s.installed) return;
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s.oldActions[i], nullptr);
  sigaltstack(&s.oldStack, nullptr);
  std::free(s.altStack);
  s.altStack = nullptr;
  s.installed = false;
}

const char* crash_report_path() { return s_state.reportPath; }

bool crash_report_written() { return s_written != 0; }

}  // namespace host
