#pragma once
// What opening tree files takes, judged against the memory at hand before they are read (by the
// rule of model/memory_budget.h): a project of many large files can take far more memory than
// the machine has, and running out half-way ends the program, by the kernel or by an allocation
// that fails where nothing can catch it.
#include <QString>
#include <cstdint>
#include <optional>

// Bytes a tree file takes once read, for each byte of it: its trees, their models and the
// editor's records of them, and the parsed document while it is read. 4.5 measured on generated
// trees of 20,000 nodes, on their peak.
inline constexpr std::uint64_t kBytesPerTreeFileByte = 5;

// Why a project whose tree files hold that many bytes is not opened with that much memory at
// hand, none when it may be. The project's name goes into the text.
std::optional<QString> projectRefusal(std::uint64_t atHand, const QString& projectName, qsizetype files,
                                      std::uint64_t bytes);

// The same for the tree file at that path, named by its file name.
std::optional<QString> treeFileRefusal(std::uint64_t atHand, const QString& path);

// The bytes of the file at that path; 0 for none.
std::uint64_t fileBytes(const QString& path);
