/*
 * Checks the outputs of a run before any input is read. Each name is reduced to a FileKey: device
 * and inode when it exists, else a normalised absolute path. Outputs are walked in order: each
 * output's kind is checked first. Each of its names (final and unfinished, plus the two record
 * names when records are on) is then compared with every input and with the names earlier outputs
 * took. Its folder and file are checked for creation last. The first fault throws FatalError.
 */
#include "base/output_paths.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"
#include "base/part_record.h"
#include "base/unfinished_file.h"

namespace {

// What makes two names one file.
struct FileKey {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string normal;  // for a new name

    // A name that exists never equals a new name. Existing names compare by device and inode, so
    // "x", "./x" and a hard link to x all meet.
    bool operator==(const FileKey& other) const {
        if (exists != other.exists) return false;
        return exists ? device == other.device && inode == other.inode : normal == other.normal;
    }
};

FileKey keyOf(const std::string& path) {
    FileKey key;
    struct stat st {};
    // stat follows symbolic links, so a link that leads to an input has that input's key.
    if (::stat(path.c_str(), &st) == 0) {
        key.exists = true;
        key.device = st.st_dev;
        key.inode = st.st_ino;
        return key;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // weakly_canonical resolves the part of the path that exists. When it fails, lexical
    // normalisation still turns "d/../out.txt" into the absolute path of "out.txt".
    std::filesystem::path normal = std::filesystem::weakly_canonical(absolute, ec);
    if (ec) normal = absolute.lexically_normal();
    key.normal = normal.string();
    return key;
}

// The kinds of names an output takes.
enum class NameKind { Final, Unfinished, Record, UnfinishedRecord };

struct TakenName {
    std::size_t output;
    NameKind kind;
    std::string path;
    FileKey key;
};

// How a message names the output's name as its subject: "-ofile 'out.txt'".
std::string subject(const OutputName& o, const TakenName& n) {
    switch (n.kind) {
    case NameKind::Final: return o.name + " '" + o.path + "'";
    case NameKind::Unfinished:
    case NameKind::UnfinishedRecord: return "the unfinished file '" + n.path + "' of " + o.name;
    case NameKind::Record: return "the completion record '" + n.path + "' of " + o.name;
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// How a message names an earlier output's name as the one met: "also the file of -ofile".
std::string met(const OutputName& o, NameKind kind) {
    switch (kind) {
    case NameKind::Final: return "also the file of " + o.name;
    case NameKind::Unfinished:
    case NameKind::UnfinishedRecord: return "also the unfinished file of " + o.name;
    case NameKind::Record: return "also the completion record of " + o.name;
    }
    return "";
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "out.txt" gives ".", "/out.txt" gives "/", and "d/out.txt" gives "d".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string reason(int error) { return std::system_category().message(error); }

[[noreturn]] void cannotCreate(const std::string& path, int error) {
    throw FatalError("Error: cannot create '" + path + "': " + reason(error) + ".");
}

// What the output is now. False: a stream, left out of the other checks.
bool checkKind(const OutputName& o, const OutputRules& rules) {
    if (o.path.empty()) throw FatalError("Error: " + o.name + " needs a file name.");
    // A device or pipe is recognised before lstat, so "/dev/stdout" is not refused for being a
    // symbolic link.
    if (rules.streams && isStreamOutput(o.path)) return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is caught here. A name that cannot be read
    // is treated as new, and checkCreatable reports its trouble later.
    if (::lstat(o.path.c_str(), &st) != 0) return true;
    if (S_ISLNK(st.st_mode))
        throw FatalError("Error: " + o.name + " '" + o.path + "' is a symbolic link; name the file itself or a new file.");
    if (!S_ISREG(st.st_mode))
        throw FatalError("Error: " + o.name + " '" + o.path + "' is not a regular file; name a regular file or a new one.");
    return true;
}

// Whether the output can be written: its unfinished file is created in its
// folder and renamed there.
void checkCreatable(const OutputName& o) {
    struct stat st {};
    const bool exists = ::lstat(o.path.c_str(), &st) == 0;
    // A failure other than a missing name, such as no search permission on a folder, is reported
    // with its own reason.
    if (!exists && errno != ENOENT) cannotCreate(o.path, errno);
    const std::string folder = folderOf(o.path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) cannotCreate(o.path, errno);
    if (!S_ISDIR(dir.st_mode)) cannotCreate(o.path, ENOTDIR);
    // Write and search permission on the folder are both needed to create the unfinished file and
    // rename it there.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) cannotCreate(o.path, errno);
    // A file that may not be written is not replaced either.
    if (exists && ::access(o.path.c_str(), W_OK) != 0) cannotCreate(o.path, errno);
}

}  // namespace

bool isStreamOutput(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

void checkOutputPaths(const std::vector<InputName>& inputs, const std::vector<OutputName>& outputs,
                      const OutputRules& rules) {
    std::vector<FileKey> inputKeys;
    inputKeys.reserve(inputs.size());
    // The input keys are computed once and reused for every name of every output.
    for (const InputName& in : inputs) inputKeys.push_back(keyOf(in.path));

    std::vector<TakenName> taken;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputName& o = outputs[i];
        if (!checkKind(o, rules)) continue;
        std::vector<std::pair<NameKind, std::string>> names = {{NameKind::Final, o.path},
                                                               {NameKind::Unfinished, unfinishedName(o.path)}};
        if (rules.records) {
            names.emplace_back(NameKind::Record, partRecordName(o.path));
            names.emplace_back(NameKind::UnfinishedRecord, unfinishedName(partRecordName(o.path)));
        }
        // Only names taken by earlier outputs are compared. This output's own names are pushed
        // during the loop that follows and are left out.
        const std::size_t firstOwn = taken.size();
        for (const auto& [kind, path] : names) {
            TakenName name{i, kind, path, keyOf(path)};
            for (std::size_t k = 0; k < inputs.size(); ++k)
                if (name.key == inputKeys[k])
                    throw FatalError("Error: " + subject(o, name) + " is " + inputs[k].role + ".");
            for (std::size_t k = 0; k < firstOwn; ++k)
                if (name.key == taken[k].key)
                    throw FatalError("Error: " + subject(o, name) + " is " + met(outputs[taken[k].output], taken[k].kind) +
                                     ".");
            taken.push_back(std::move(name));
        }
        // Runs after the clash checks, so a name that meets an input or another output is reported
        // before any permission fault.
        checkCreatable(o);
    }
}
