// The completion specs built into the program. The descriptions are ours:
// a few words each on what the subcommand or option does in the tool's
// current version.

#include <array>

#include "commands/suggest_generators.hpp"

namespace quorvane::commands {
namespace {

// The raw string runs to the closing )json" mark, so the quotes inside need no escapes. The
// compiler sees only text: a lost comma here still builds and shows up when the JSON is parsed.
// Options sit under the subcommand they belong to, which lets one spelling differ by place: -b is
// a plain flag of status but takes the new branch's name under checkout. takes_argument tells
// whose word comes next: in "git -C src status", src belongs to -C and status is the subcommand.
// add and restore name different generators, git-unstaged-files and git-modified-files.
constexpr std::string_view kGit = R"json({
  "name": "git",
  "description": "the stupid content tracker",
  "options": [
    { "names": ["--version"], "description": "Print the git version", "takes_argument": false },
    { "names": ["--help"], "description": "Show help", "takes_argument": false },
    { "names": ["-C"], "description": "Run as if started in the given folder", "takes_argument": true }
  ],
  "subcommands": [
    { "name": "status", "description": "Show the working tree status", "options": [
      { "names": ["-s", "--short"], "description": "Give the output in the short format", "takes_argument": false },
      { "names": ["-b", "--branch"], "description": "Show the branch and tracking info", "takes_argument": false } ] },
    { "name": "commit", "description": "Record changes to the repository", "options": [
      { "names": ["-m", "--message"], "description": "Commit message", "takes_argument": true },
      { "names": ["-a", "--all"], "description": "Stage modified and deleted files first", "takes_argument": false },
      { "names": ["--amend"], "description": "Replace the tip of the current branch", "takes_argument": false },
      { "names": ["--no-verify"], "description": "Skip the pre-commit and commit-msg hooks", "takes_argument": false } ] },
    { "name": "checkout", "description": "Switch branches or restore files", "aliases": ["co"],
      "arg_generators": ["git-branches", "git-tags"], "options": [
      { "names": ["-b"], "description": "Create a new branch and switch to it", "takes_argument": true },
      { "names": ["-f", "--force"], "description": "Throw away local changes", "takes_argument": false } ] },
    { "name": "switch", "description": "Switch branches", "arg_generators": ["git-branches", "git-tags"], "options": [
      { "names": ["-c", "--create"], "description": "Create a new branch and switch to it", "takes_argument": true } ] },
    { "name": "branch", "description": "List, create or delete branches", "arg_generators": ["git-branches"], "options": [
      { "names": ["-d", "--delete"], "description": "Delete a merged branch", "takes_argument": false },
      { "names": ["-a", "--all"], "description": "List local and remote-tracking branches", "takes_argument": false } ] },
    { "name": "add", "description": "Add file contents to the index", "arg_generators": ["git-unstaged-files"], "options": [
      { "names": ["-A", "--all"], "description": "Stage every change in the working tree", "takes_argument": false },
      { "names": ["-p", "--patch"], "description": "Choose hunks to stage interactively", "takes_argument": false } ] },
    { "name": "restore", "description": "Restore working tree files", "arg_generators": ["git-modified-files"], "options": [
      { "names": ["--staged"], "description": "Restore the index instead of the working tree", "takes_argument": false } ] },
    { "name": "pull", "description": "Fetch and integrate with another branch", "arg_generators": ["git-remotes"], "options": [
      { "names": ["--rebase"], "description": "Rebase onto the upstream instead of merging", "takes_argument": false } ] },
    { "name": "push", "description": "Update remote refs and their objects", "arg_generators": ["git-remotes"], "options": [
      { "names": ["-u", "--set-upstream"], "description": "Set the pushed branch as upstream", "takes_argument": false },
      { "names": ["-f", "--force"], "description": "Overwrite the remote branch", "takes_argument": false } ] },
    { "name": "fetch", "description": "Download objects and refs from a remote", "arg_generators": ["git-remotes"] },
    { "name": "merge", "description": "Join another history into the current branch", "arg_generators": ["git-branches"] },
    { "name": "rebase", "description": "Reapply commits on top of another base", "options": [
      { "names": ["-i", "--interactive"], "description": "Edit the list of commits before rebasing", "takes_argument": false },
      { "names": ["--abort"], "description": "Stop and return to the original branch", "takes_argument": false },
      { "names": ["--continue"], "description": "Go on after resolving a conflict", "takes_argument": false } ] },
    { "name": "log", "description": "Show commit logs", "options": [
      { "names": ["--oneline"], "description": "One line per commit", "takes_argument": false },
      { "names": ["--graph"], "description": "Draw the commit graph", "takes_argument": false } ] },
    { "name": "diff", "description": "Show changes between commits, index and working tree", "options": [
      { "names": ["--staged", "--cached"], "description": "Compare the index with HEAD", "takes_argument": false } ] },
    { "name": "stash", "description": "Set aside changes in the working tree" },
    { "name": "reset", "description": "Move HEAD to another commit", "options": [
      { "names": ["--hard"], "description": "Also reset the index and working tree", "takes_argument": false },
      { "names": ["--soft"], "description": "Keep the index and working tree", "takes_argument": false } ] },
    { "name": "clone", "description": "Clone a repository into a new folder" },
    { "name": "remote", "description": "Manage tracked repositories" }
  ]
})json";

// The one spec here with a second level of subcommands: compose holds its own list, so in "docker
// compose logs web" the word logs is the inner entry with compose-services, not the outer logs
// with docker-containers. The inner entries have no description, so a reader of this JSON must
// accept that key as absent. An option can carry generators of its own: -f under build takes a
// value from dockerfiles, while -f under logs is a bare flag. start names docker-containers-all,
// where stop, exec and logs name docker-containers, because a container to be started is a stopped
// one.
constexpr std::string_view kDocker = R"json({
  "name": "docker",
  "description": "A self-sufficient runtime for containers",
  "options": [
    { "names": ["--version"], "description": "Print version information", "takes_argument": false },
    { "names": ["--help"], "description": "Show help", "takes_argument": false }
  ],
  "subcommands": [
    { "name": "run", "description": "Create and run a new container", "arg_generators": ["docker-images"], "options": [
      { "names": ["-d", "--detach"], "description": "Run in the background", "takes_argument": false },
      { "names": ["-it"], "description": "Interactive with a terminal", "takes_argument": false },
      { "names": ["-p", "--publish"], "description": "Publish a container port to the host", "takes_argument": true },
      { "names": ["--rm"], "description": "Remove the container when it exits", "takes_argument": false } ] },
    { "name": "ps", "description": "List containers", "options": [
      { "names": ["-a", "--all"], "description": "Show stopped containers too", "takes_argument": false } ] },
    { "name": "build", "description": "Build an image from a Dockerfile", "options": [
      { "names": ["-t", "--tag"], "description": "Name and tag the image", "takes_argument": true },
      { "names": ["-f", "--file"], "description": "Dockerfile to build from", "takes_argument": true, "arg_generators": ["dockerfiles"] } ] },
    { "name": "images", "description": "List images" },
    { "name": "pull", "description": "Download an image from a registry" },
    { "name": "push", "description": "Upload an image to a registry" },
    { "name": "exec", "description": "Run a command in a running container", "arg_generators": ["docker-containers"], "options": [
      { "names": ["-it"], "description": "Interactive with a terminal", "takes_argument": false } ] },
    { "name": "logs", "description": "Show the logs of a container", "arg_generators": ["docker-containers"], "options": [
      { "names": ["-f", "--follow"], "description": "Follow log output", "takes_argument": false } ] },
    { "name": "stop", "description": "Stop running containers", "arg_generators": ["docker-containers"] },
    { "name": "start", "description": "Start stopped containers", "arg_generators": ["docker-containers-all"] },
    { "name": "rm", "description": "Remove containers" },
    { "name": "rmi", "description": "Remove images", "arg_generators": ["docker-images"] },
    { "name": "compose", "description": "Run multi-container applications", "subcommands": [
      { "name": "up", "arg_generators": ["compose-services"], "options": [
        { "names": ["-d", "--detach"], "description": "Run in the background", "takes_argument": false } ] },
      { "name": "down", "arg_generators": ["compose-services"] },
      { "name": "logs", "arg_generators": ["compose-services"] },
      { "name": "restart", "arg_generators": ["compose-services"] },
      { "name": "build", "arg_generators": ["compose-services"] },
      { "name": "ps" } ] }
  ]
})json";

// pnpm runs a package script by its bare name, so "pnpm lint" works like "pnpm run lint" when
// package.json has a lint script. That is why package-scripts stands at the root together with
// arg_generators_in_subcommand_slot: the first word may be a script as well as one of the listed
// subcommands. run names the same generator again for its own argument. -F takes a value, so in
// "pnpm -F web build" the word web is the filter and build is still the subcommand. -D is written
// out under both install and add, since each subcommand lists its own options.
constexpr std::string_view kPnpm = R"json({
  "name": "pnpm",
  "description": "Fast, disk space efficient package manager",
  "arg_generators": ["package-scripts"],
  "arg_generators_in_subcommand_slot": true,
  "options": [
    { "names": ["--version"], "description": "Print the pnpm version", "takes_argument": false },
    { "names": ["-r", "--recursive"], "description": "Run in every workspace package", "takes_argument": false },
    { "names": ["-F", "--filter"], "description": "Limit to matching packages", "takes_argument": true }
  ],
  "subcommands": [
    { "name": "install", "description": "Install all dependencies", "aliases": ["i"], "options": [
      { "names": ["-D", "--save-dev"], "description": "Save as a development dependency", "takes_argument": false },
      { "names": ["--frozen-lockfile"], "description": "Fail when the lockfile needs an update", "takes_argument": false } ] },
    { "name": "add", "description": "Add a dependency", "options": [
      { "names": ["-D", "--save-dev"], "description": "Save as a development dependency", "takes_argument": false },
      { "names": ["-g", "--global"], "description": "Install globally", "takes_argument": false } ] },
    { "name": "remove", "description": "Remove a dependency", "aliases": ["rm"] },
    { "name": "run", "description": "Run a package script", "arg_generators": ["package-scripts"] },
    { "name": "test", "description": "Run the test script", "aliases": ["t"] },
    { "name": "build", "description": "Run the build script" },
    { "name": "dev", "description": "Run the dev script" },
    { "name": "exec", "description": "Run a command in the package's context" },
    { "name": "dlx", "description": "Fetch a package and run its command" },
    { "name": "update", "description": "Update dependencies", "aliases": ["up"] },
    { "name": "outdated", "description": "List outdated dependencies" },
    { "name": "list", "description": "List installed packages", "aliases": ["ls"] }
  ]
})json";

// Unlike the pnpm, yarn and bun specs, this one has no generator at the root and no
// arg_generators_in_subcommand_slot: npm does not take a script's bare name, so a lint script is
// started with "npm run lint" and package-scripts belongs to run alone. An entry may have several
// aliases, as uninstall does with rm and remove. The spellings in names follow no fixed order:
// --version comes before -v, but -D comes before --save-dev. Code that wants the short or the long
// form must look at the dashes, not at the position.
constexpr std::string_view kNpm = R"json({
  "name": "npm",
  "description": "The Node package manager",
  "options": [
    { "names": ["--version", "-v"], "description": "Print the npm version", "takes_argument": false },
    { "names": ["--help", "-h"], "description": "Show help", "takes_argument": false }
  ],
  "subcommands": [
    { "name": "install", "description": "Install dependencies", "aliases": ["i"], "options": [
      { "names": ["-D", "--save-dev"], "description": "Save as a development dependency", "takes_argument": false },
      { "names": ["-g", "--global"], "description": "Install globally", "takes_argument": false },
      { "names": ["--save-exact", "-E"], "description": "Save the exact version", "takes_argument": false } ] },
    { "name": "run", "description": "Run a package script", "aliases": ["run-script"], "arg_generators": ["package-scripts"] },
    { "name": "test", "description": "Run the test script", "aliases": ["t"] },
    { "name": "start", "description": "Run the start script" },
    { "name": "ci", "description": "Clean install from the lockfile" },
    { "name": "uninstall", "description": "Remove a dependency", "aliases": ["rm", "remove"] },
    { "name": "update", "description": "Update dependencies", "aliases": ["up"] },
    { "name": "outdated", "description": "List outdated dependencies" },
    { "name": "publish", "description": "Publish the package to the registry" },
    { "name": "exec", "description": "Run a command from a package" },
    { "name": "init", "description": "Create a package.json" },
    { "name": "list", "description": "List installed packages", "aliases": ["ls"] },
    { "name": "link", "description": "Symlink a package folder" }
  ]
})json";

// The root generator and arg_generators_in_subcommand_slot are set as for pnpm, because "yarn
// lint" also starts the lint script directly. A script may share its name with a listed
// subcommand: a package with scripts build and lint yields build from both the generator and the
// list here, but lint from the generator alone. The development flag pairs -D with --dev, where
// npm and pnpm pair it with --save-dev, so option entries cannot be copied between these specs
// unread. No subcommand has an alias; up is the full name of the upgrade command here, not a short
// form as in the npm spec.
constexpr std::string_view kYarn = R"json({
  "name": "yarn",
  "description": "Fast, reliable, and secure dependency management",
  "arg_generators": ["package-scripts"],
  "arg_generators_in_subcommand_slot": true,
  "options": [
    { "names": ["--version", "-v"], "description": "Print the yarn version", "takes_argument": false },
    { "names": ["--help", "-h"], "description": "Show help", "takes_argument": false }
  ],
  "subcommands": [
    { "name": "install", "description": "Install all dependencies" },
    { "name": "add", "description": "Add a dependency", "options": [
      { "names": ["-D", "--dev"], "description": "Save as a development dependency", "takes_argument": false } ] },
    { "name": "remove", "description": "Remove a dependency" },
    { "name": "run", "description": "Run a package script", "arg_generators": ["package-scripts"] },
    { "name": "test", "description": "Run the test script" },
    { "name": "build", "description": "Run the build script" },
    { "name": "dev", "description": "Run the dev script" },
    { "name": "up", "description": "Upgrade dependencies" },
    { "name": "dlx", "description": "Run a package in a temporary environment" },
    { "name": "why", "description": "Show why a package is installed" }
  ]
})json";

// Scripts can stand in the first slot here too, but a listed subcommand of the same name wins in
// bun itself: "bun test" starts the built-in runner and "bun build" the bundler, even when
// package.json has scripts called test and build. Those scripts need "bun run test" and "bun run
// build", so the descriptions of the two entries differ from the ones for pnpm and yarn. The
// development flag is the lowercase -d, not -D. update and upgrade are separate commands, one for
// the dependencies and one for bun, and must not be merged as aliases.
constexpr std::string_view kBun = R"json({
  "name": "bun",
  "description": "A fast all-in-one JavaScript runtime & toolkit",
  "arg_generators": ["package-scripts"],
  "arg_generators_in_subcommand_slot": true,
  "options": [
    { "names": ["--version", "-v"], "description": "Print the bun version", "takes_argument": false },
    { "names": ["--help", "-h"], "description": "Show help", "takes_argument": false }
  ],
  "subcommands": [
    { "name": "install", "description": "Install all dependencies", "aliases": ["i"], "options": [
      { "names": ["-d", "--dev"], "description": "Save as a development dependency", "takes_argument": false },
      { "names": ["-g", "--global"], "description": "Install globally", "takes_argument": false },
      { "names": ["--frozen-lockfile"], "description": "Fail when the lockfile needs an update", "takes_argument": false } ] },
    { "name": "add", "description": "Add a dependency", "aliases": ["a"] },
    { "name": "remove", "description": "Remove a dependency", "aliases": ["rm"] },
    { "name": "run", "description": "Run a script or file", "arg_generators": ["package-scripts"] },
    { "name": "test", "description": "Run tests with the built-in runner" },
    { "name": "x", "description": "Run a package's command without installing it" },
    { "name": "build", "description": "Bundle files for the browser or bun" },
    { "name": "update", "description": "Update dependencies" },
    { "name": "outdated", "description": "List outdated dependencies" },
    { "name": "init", "description": "Start an empty project" },
    { "name": "upgrade", "description": "Upgrade bun itself" }
  ]
})json";

// No entry names a generator, so this spec offers fixed words only and nothing that depends on the
// folder. A short alias and a short option may share a letter, because one is a bare word and the
// other has a dash: "cargo r -r" is run with its --release option. Letter case counts as well,
// since -V prints the version while cargo uses -v for verbose output. -p takes a value, so in
// "cargo build -p core" the word core names the package. It is listed under build and test
// separately, as nothing at the root supplies it.
constexpr std::string_view kCargo = R"json({
  "name": "cargo",
  "description": "Rust's package manager and build tool",
  "options": [
    { "names": ["--version", "-V"], "description": "Print version info", "takes_argument": false },
    { "names": ["--help", "-h"], "description": "Show help", "takes_argument": false }
  ],
  "subcommands": [
    { "name": "build", "description": "Compile the current package", "aliases": ["b"], "options": [
      { "names": ["--release", "-r"], "description": "Build with optimisations", "takes_argument": false },
      { "names": ["-p", "--package"], "description": "Package to build", "takes_argument": true } ] },
    { "name": "test", "description": "Run the tests", "aliases": ["t"], "options": [
      { "names": ["-p", "--package"], "description": "Package to test", "takes_argument": true } ] },
    { "name": "run", "description": "Run a binary of the package", "aliases": ["r"], "options": [
      { "names": ["--release", "-r"], "description": "Run the optimised build", "takes_argument": false } ] },
    { "name": "check", "description": "Check for errors without building", "aliases": ["c"] },
    { "name": "clippy", "description": "Run the Clippy lints" },
    { "name": "fmt", "description": "Format the code with rustfmt" },
    { "name": "add", "description": "Add a dependency to Cargo.toml" },
    { "name": "remove", "description": "Remove a dependency from Cargo.toml" },
    { "name": "update", "description": "Update the lockfile's dependencies" },
    { "name": "clean", "description": "Remove the target folder" },
    { "name": "doc", "description": "Build the documentation" },
    { "name": "publish", "description": "Upload the package to the registry" },
    { "name": "bench", "description": "Run the benchmarks" }
  ]
})json";

// -n and --context are root options with a value, so they may come before the subcommand: in
// "kubectl -n web get pods", web is the namespace and get the subcommand. -f shows why
// takes_argument is kept for each subcommand and not for each spelling: under apply it needs a
// file or folder, under logs it is the flag for streaming. Marking the logs one as taking a value
// would make the pod name after it look like the option's argument. No generator is named, so this
// text ties no argument to a lookup in a cluster.
constexpr std::string_view kKubectl = R"json({
  "name": "kubectl",
  "description": "Controls the Kubernetes cluster manager",
  "options": [
    { "names": ["-n", "--namespace"], "description": "Namespace to work in", "takes_argument": true },
    { "names": ["--context"], "description": "Kubeconfig context to use", "takes_argument": true }
  ],
  "subcommands": [
    { "name": "get", "description": "Display one or many resources", "options": [
      { "names": ["-o", "--output"], "description": "Output format", "takes_argument": true },
      { "names": ["-A", "--all-namespaces"], "description": "List across all namespaces", "takes_argument": false } ] },
    { "name": "describe", "description": "Show details of resources" },
    { "name": "apply", "description": "Apply a configuration to resources", "options": [
      { "names": ["-f", "--filename"], "description": "File or folder with the configuration", "takes_argument": true } ] },
    { "name": "delete", "description": "Delete resources" },
    { "name": "logs", "description": "Print the logs of a container in a pod", "options": [
      { "names": ["-f", "--follow"], "description": "Stream the logs", "takes_argument": false } ] },
    { "name": "exec", "description": "Run a command in a container" },
    { "name": "create", "description": "Create a resource" },
    { "name": "edit", "description": "Edit a resource on the server" },
    { "name": "scale", "description": "Set a new size for a workload" },
    { "name": "rollout", "description": "Manage the rollout of a resource" },
    { "name": "config", "description": "Modify kubeconfig files" },
    { "name": "port-forward", "description": "Forward local ports to a pod" }
  ]
})json";

// make has no subcommands, so that key is absent and a reader must accept a spec without it. The
// plain words after make are targets, which is why make-targets stands at the root, and without
// arg_generators_in_subcommand_slot, as there is no such slot to share. The options with a value
// keep their word from being taken for a target: in "make -C lib -j 8 test", lib and 8 belong to
// options and test is the target. The description holds a dash outside ASCII, so this source must
// stay encoded as UTF-8 for the JSON to be valid.
constexpr std::string_view kMake = R"json({
  "name": "make",
  "description": "GNU make — build automation",
  "arg_generators": ["make-targets"],
  "options": [
    { "names": ["-j", "--jobs"], "description": "Number of jobs to run at once", "takes_argument": true },
    { "names": ["-k", "--keep-going"], "description": "Keep going after a failed target", "takes_argument": false },
    { "names": ["-n", "--dry-run"], "description": "Print the commands without running them", "takes_argument": false },
    { "names": ["-B", "--always-make"], "description": "Rebuild every target", "takes_argument": false },
    { "names": ["-C", "--directory"], "description": "Change to the folder first", "takes_argument": true },
    { "names": ["-f", "--file"], "description": "Read this file as the makefile", "takes_argument": true }
  ]
})json";

// Pairs each tool's name with its JSON. The key repeats the "name" inside the text and nothing
// here compares the two, so a renamed tool must be changed in both places. The array size is
// written by hand: a tenth pair without raising the 9 does not compile, but raising it without
// adding a pair does, and leaves a last entry with an empty name and an empty text. The views
// point into string literals, so the table owns no memory and needs no set-up at start.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kSpecs{{
    {"git", kGit},
    {"docker", kDocker},
    {"pnpm", kPnpm},
    {"npm", kNpm},
    {"yarn", kYarn},
    {"bun", kBun},
    {"cargo", kCargo},
    {"kubectl", kKubectl},
    {"make", kMake},
}};

}  // namespace

// Hands out the table as a view of unparsed JSON texts, in the order of kSpecs. The array and the
// literals behind it have static storage, so the span and its views stay valid for the whole run
// and a caller may keep them without copying. The elements are const, which makes reading from
// several threads possible without a lock. Because the constants sit in an unnamed namespace, this
// function is their way out to other code.
std::span<const std::pair<std::string_view, std::string_view>> builtin_spec_table() {
  // The array converts to a span that stores its address and length, so no pair is copied. This
  // would dangle if kSpecs were a local variable of the function.
  return kSpecs;
}

}  // namespace quorvane::commands
