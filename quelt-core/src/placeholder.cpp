// Keeps the library non-empty until its first module lands; delete once src/ has real sources.
namespace quelt {}
