// share-check FOLDER: tells what kind of file system holds a folder that workstations share a
// table in and, on GlusterFS, whether the volume's settings keep a shared table safe: strict
// locks on (a restarted server then refuses the opens whose locks it forgot, rather than let
// them go on as if they held them), the client caches off, and the mount's caching off.
//
// The file system comes from statfs and from the mount table of this process
// (/proc/self/mountinfo). A GlusterFS client reports the volume it serves in its log, with
// every option of its translators (the "Final graph"): the command finds the client process of
// the mount, reads the last graph in its log and its command line, and says so when it cannot.
#include "tools/command.h"

#include <sys/vfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace velkaro::tool {
namespace {

// The statfs magic numbers of the file systems a workstation may share a folder through.
std::string FileSystemKind(unsigned long magic)
{
    switch (magic) {
    case 0x65735546: return "FUSE";
    case 0x6969: return "NFS";
    case 0x517B: return "SMB";
    case 0xFF534D42: return "CIFS";
    case 0xFE534D42: return "SMB2";
    case 0x00C36400: return "Ceph";
    case 0x01021997: return "9P";
    case 0x5346414F: return "AFS";
    case 0x73757245: return "Coda";
    case 0x0BD00BD0: return "Lustre";
    default: return {};
    }
}

struct MountEntry {
    std::string point;
    std::string type;   // "fuse.glusterfs", "nfs4", "ext4", ...
    std::string source; // "server:/volume"
    std::string options;
};

// "\040" and the like in the mount table stand for the byte with that octal code.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The mount that holds `path` (a real path): the one with the longest mount point above it.
std::optional<MountEntry> MountOf(const std::string& path)
{
    std::ifstream table("/proc/self/mountinfo");
    std::optional<MountEntry> best;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // id parent device root point options [optional fields...] - type source super-options
        std::size_t dash = 6;
        while (dash < words.size() && words[dash] != "-")
            ++dash;
        if (words.size() < 5 || dash + 2 >= words.size())
            continue;
        MountEntry entry{Unescaped(words[4]), words[dash + 1], Unescaped(words[dash + 2]),
                         dash + 3 < words.size() ? words[dash + 3] : std::string()};
        const bool above = entry.point == "/" || path == entry.point
                           || (path.compare(0, entry.point.size(), entry.point) == 0 && path[entry.point.size()] == '/');
        if (above && (!best || entry.point.size() >= best->point.size()))
            best = entry;
    }
    return best;
}

// The command line of the GlusterFS client process serving the mount at `point`, when this
// user may see it.
std::vector<std::string> ClientCommandLine(const std::string& point)
{
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return {};
    std::vector<std::string> found;
    while (dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word, '\0');)
            words.push_back(word);
        if (words.size() < 2 || words.front().find("glusterfs") == std::string::npos)
            continue;
        char real[PATH_MAX];
        const std::string last = ::realpath(words.back().c_str(), real) ? std::string(real) : words.back();
        if (last == point) {
            found = std::move(words);
            break;
        }
    }
    ::closedir(processes);
    return found;
}

// The value of `--name=value` (or `--name value`) on a command line.
std::optional<std::string> OptionOf(const std::vector<std::string>& words, const std::string& name)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].rfind(name + "=", 0) == 0)
            return words[i].substr(name.size() + 1);
        if (words[i] == name && i + 1 < words.size())
            return words[i + 1];
    }
    return std::nullopt;
}

// What the client's last graph says: the options of its protocol/client translators and the
// types of the translators it stacks.
struct ClientGraph {
    bool found = false;
    std::map<std::string, std::string> clientOptions;
    std::vector<std::string> types;
};

ClientGraph LastGraph(const std::string& logPath)
{
    ClientGraph graph;
    std::ifstream log(logPath);
    std::string line;
    ClientGraph current;
    bool inGraph = false;
    bool inClient = false;
    while (std::getline(log, line)) {
        if (line.find("Final graph:") != std::string::npos) {
            inGraph = true;
            current = ClientGraph{};
            current.found = true;
            continue;
        }
        if (!inGraph)
            continue;
        if (line.rfind("+---", 0) == 0) {
            if (!current.types.empty()) {
                graph = current;
                inGraph = false;
            }
            continue;
        }
        // "  12:     option strict-locks off", "  3:     type protocol/client"
        const std::size_t colon = line.find(':');
        std::istringstream words(colon == std::string::npos ? line : line.substr(colon + 1));
        std::string word;
        words >> word;
        if (word == "type") {
            std::string type;
            words >> type;
            current.types.push_back(type);
            inClient = type == "protocol/client";
        } else if (word == "option" && inClient) {
            std::string name, value;
            words >> name >> value;
            current.clientOptions[name] = value;
        } else if (word == "end-volume") {
            inClient = false;
        }
    }
    return graph;
}

// The caching translators a client may stack, by the volume setting that turns each off.
constexpr const char* CacheTranslators[][2] = {
    {"performance/write-behind", "performance.write-behind"},
    {"performance/quick-read", "performance.quick-read"},
    {"performance/io-cache", "performance.io-cache"},
    {"performance/read-ahead", "performance.read-ahead"},
    {"performance/md-cache", "performance.stat-prefetch"},
    {"performance/open-behind", "performance.open-behind"},
    {"performance/readdir-ahead", "performance.readdir-ahead"},
};

// Reports on a GlusterFS mount; answers whether a setting that a shared table needs is off.
bool ReportGlusterFS(const MountEntry& mount, std::ostream& out)
{
    bool wrong = false;
    const std::vector<std::string> command = ClientCommandLine(mount.point);
    if (command.empty()) {
        out << "  The GlusterFS client of this mount is not visible to this user: its settings cannot be read here.\n"
               "  Ask the volume's administrator: gluster volume get VOLUME client.strict-locks\n";
        return false;
    }
    std::string logPath = OptionOf(command, "--log-file").value_or(OptionOf(command, "-l").value_or(""));
    if (logPath.empty()) {
        // The client's default log: the mount point with its slashes as dashes.
        std::string name = mount.point.substr(1);
        for (char& c : name)
            if (c == '/')
                c = '-';
        logPath = "/var/log/glusterfs/" + name + ".log";
    }
    const ClientGraph graph = LastGraph(logPath);
    if (!graph.found) {
        out << "  The volume's options could not be read from the client's log (" << logPath << ").\n"
               "  Ask the volume's administrator: gluster volume get VOLUME client.strict-locks\n";
    } else {
        const auto strict = graph.clientOptions.find("strict-locks");
        const bool on = strict != graph.clientOptions.end() && strict->second == "on";
        out << "  client.strict-locks: " << (on ? "on" : "off") << '\n';
        if (!on) {
            wrong = true;
            out << "    Turn it on (gluster volume set VOLUME client.strict-locks on): with it off, a restarted\n"
                   "    brick forgets every lock while the programs go on; the program then refuses changes\n"
                   "    it cannot prove its locks for, but a change under way at the moment of the restart\n"
                   "    can still be hit.\n";
        }
        std::vector<std::string> caches;
        for (const auto& cache : CacheTranslators) {
            for (const std::string& type : graph.types)
                if (type == cache[0])
                    caches.push_back(cache[1]);
        }
        if (caches.empty()) {
            out << "  client caches: off\n";
        } else {
            wrong = true;
            out << "  client caches on:";
            for (const std::string& cache : caches)
                out << ' ' << cache;
            out << "\n    Turn each off: gluster volume set VOLUME SETTING off\n";
        }
    }
    const bool directIo = OptionOf(command, "--direct-io-mode").value_or("") == "enable";
    const bool noTimeouts = OptionOf(command, "--attribute-timeout").value_or("") == "0"
                            && OptionOf(command, "--entry-timeout").value_or("") == "0";
    out << "  mount: direct-io-mode " << (directIo ? "enable" : "not enabled") << ", attribute and entry timeouts "
        << (noTimeouts ? "0" : "not 0") << '\n';
    if (!directIo || !noTimeouts) {
        wrong = true;
        out << "    Mount with -o direct-io-mode=enable,attribute-timeout=0,entry-timeout=0,negative-timeout=0\n";
    }
    return wrong;
}

int RunShareCheck(const Arguments& arguments, CommandStreams& streams)
{
    const std::string folder = ExpectOperands(arguments, 1, 1)[0];
    char real[PATH_MAX];
    struct statfs info {};
    if (!::realpath(folder.c_str(), real) || ::statfs(real, &info) != 0) {
        streams.err << "velkaro-table share-check: " << folder << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    const std::string kind = FileSystemKind(static_cast<unsigned long>(info.f_type));
    const std::optional<MountEntry> mount = MountOf(real);
    const std::string type = mount ? mount->type : std::string();
    if (kind.empty()) {
        streams.out << folder << ": a local file system" << (type.empty() ? "" : " (" + type + ")")
                    << ": the programs of this computer share its tables safely; other computers cannot.\n";
        return 0;
    }
    const bool gluster = type == "fuse.glusterfs";
    streams.out << folder << ": " << (gluster ? std::string("GlusterFS") : kind) << " (a network file system"
                << (type.empty() ? "" : ", " + type) << (mount && !mount->source.empty() ? ", " + mount->source : "")
                << ")\n";
    if (gluster)
        return ReportGlusterFS(*mount, streams.out) ? 1 : 0;
    streams.out << "  Its settings cannot be read by this command; docs/shared-folders.md says what it needs.\n";
    return 0;
}

} // namespace

const Command& ShareCheckCommand()
{
    static const Command command{
        "share-check",
        "share-check FOLDER",
        "Tell whether FOLDER's file system suits a table shared by workstations.",
        "Says what kind of file system holds FOLDER (statfs and this process's mount table).\n"
        "On a GlusterFS mount it reads the volume's options from the client (its log of the\n"
        "volume it serves, and its command line) and tells whether client.strict-locks is on,\n"
        "whether the client caches are off and whether the mount turns the kernel's caching\n"
        "off, and what to set where one is not; it says so when the client cannot be read.\n"
        "Exits with 1 when a setting that a shared table needs is found missing.\n",
        &RunShareCheck,
    };
    return command;
}

} // namespace velkaro::tool
