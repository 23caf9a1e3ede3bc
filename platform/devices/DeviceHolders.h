// Which processes hold device nodes open, as a fuser would find them: every
// /proc/<pid>/fd entry that leads to the node's device number, the process
// named by /proc/<pid>/comm. A process whose descriptors this user may not
// look at is not seen (one that holds a terminal with TIOCEXCL is, when
// it is). proc is where the process table is mounted.
//
// Threads: any; reads /proc, which takes longer the more processes run (a
// few ms for some hundreds), so the UI thread asks only on a refusal.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace plat {

struct DeviceHolder {
    std::string name;  // /proc/<pid>/comm, raw; "a program" when it cannot be read
    int pid = 0;
    bool self = false;  // this process

    bool operator==(const DeviceHolder& o) const { return name == o.name && pid == o.pid && self == o.self; }
};

// The holders of each of the device numbers, in the order of the process
// table; a number nobody holds has no entry. One pass for all of them.
std::map<dev_t, std::vector<DeviceHolder>> HoldersOfDevices(const std::set<dev_t>& devices,
                                                            const std::string& proc = "/proc");

}  // namespace plat
