/*
 * Builds three small specs in code, so tests need no JSON reader to get one. Each function returns
 * a new value, so a test may change its copy freely. The names, descriptions and order are part of
 * what the tests expect: a new git option or subcommand also alters the lists in the source tests.
 */
#pragma once
// A small git spec shaped like the built-in one, for source and engine tests.

#include "completer/spec.hpp"

namespace quorvane::completer::testing_support {

inline Spec git_spec() {
  Spec git{.name = "git", .description = "the stupid content tracker"};
  git.options = {
      Option_{.names = {"--version"}, .description = "Print the version"},
      Option_{.names = {"-C"}, .description = "Run in a folder", .takes_argument = true}};
  Subcommand commit{.name = "commit", .description = "Record changes"};
  // Two names in one option give two candidates with the same description, -m and --message.
  commit.options = {Option_{.names = {"-m", "--message"},
                            .description = "Commit message",
                            .takes_argument = true,
                            .arg_generators = {"commit-messages"}},
                    Option_{.names = {"-a", "--all"}, .description = "Stage everything"}};
  Subcommand checkout{.name = "checkout", .aliases = {"co"}, .description = "Switch branches"};
  checkout.arg_generators = {"git-branches", "git-tags"};
  checkout.options = {Option_{.names = {"-b"}, .description = "New branch", .takes_argument = true},
                      Option_{.names = {"-t"},
                              .description = "Track",
                              .takes_argument = true,
                              .arg_generators = {"git-remotes"}}};
  // The missing description is deliberate test data: it covers the alias text without a
  // description part.
  Subcommand stash{.name = "stash", .aliases = {"st"}};
  stash.subcommands = {Subcommand{.name = "pop", .options = {Option_{.names = {"--index"}}}}};
  // The braces copy commit, checkout and stash, so they must be complete before this line; later
  // changes to the locals would not reach git.
  git.subcommands = {Subcommand{.name = "status", .description = "Show the working tree status"},
                     commit, checkout, stash};
  return git;
}

inline Spec docker_spec() {
  Spec docker{.name = "docker"};
  docker.subcommands = {Subcommand{.name = "run", .arg_generators = {"docker-images"}},
                        Subcommand{.name = "rmi", .arg_generators = {"docker-images"}}};
  return docker;
}

inline Spec pnpm_spec() {
  // The same generator stands at the top level and under "run", and the flag is set only in this
  // fixture.
  Spec pnpm{.name = "pnpm",
            .arg_generators = {"package-scripts"},
            .arg_generators_in_subcommand_slot = true};
  pnpm.subcommands = {Subcommand{.name = "run", .arg_generators = {"package-scripts"}}};
  return pnpm;
}

}  // namespace quorvane::completer::testing_support
