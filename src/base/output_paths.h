// The checks of the files a program or tool is asked to write, made before
// it reads any input: no output may be an input or another output, each must
// be a regular file or a new name in a folder that exists and can be
// written. Files count as the same when they are (the same device and inode
// for names that exist, through "./", a symbolic or a hard link; the same
// normalised path for new names), and the unfinished name of each output
// ("NAME.part") and, for a part of a split run, its completion record
// ("NAME.done" and "NAME.done.part") count as its names too.
#pragma once

#include <string>
#include <vector>

// A file the program reads. `role` is how a message names it as the file an
// output would overwrite: "the input file of -pfile_seq".
struct InputName {
    std::string path;
    std::string role;
};

// A file the program writes. `name` is how a message names it: "-ofile",
// "the detail file of secondary trait 1", "the output file".
struct OutputName {
    std::string path;
    std::string name;
};

struct OutputRules {
    // An existing character device or pipe (/dev/null, /dev/stdout) is
    // written directly: it takes no unfinished name and no other checks.
    bool streams = false;
    // Each output gets a completion record (a part of a split run).
    bool records = false;
};

// True when `path` leads (through links) to a character device or a pipe.
bool isStreamOutput(const std::string& path);

// Throws FatalError with the first fault, in this order for each output:
//   "Error: NAME needs a file name."
//   "Error: NAME 'PATH' is a symbolic link; name the file itself or a new file."
//   "Error: NAME 'PATH' is not a regular file; name a regular file or a new one."
//   "Error: NAME 'PATH' is the input file of -pfile_seq." (the input's role)
//   "Error: NAME 'PATH' is also the file of -ofile." (an earlier output)
//   "Error: cannot create 'PATH': REASON." (its folder is missing or cannot be
//     written, or the file itself cannot)
// with "the unfinished file 'PATH.part' of NAME" or "the completion record
// 'PATH.done' of NAME" in place of "NAME 'PATH'", and "also the unfinished
// file of -ofile" or "also the completion record of -ofile", where those
// names meet.
void checkOutputPaths(const std::vector<InputName>& inputs, const std::vector<OutputName>& outputs,
                      const OutputRules& rules);
