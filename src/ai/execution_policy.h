// Which of the assistant's proposed command lines may run without asking. Pure: the line alone
// decides, nothing on the machine is looked at.
//
// A line runs by itself only when it only reads: one simple command, or a pipeline whose every
// stage is one (`ps aux | grep node`), made of plain words. Refused outright are `;`, `&&`,
// `||`, `&`, `|&`, redirections (`>`, `>>`, `<`, `<<<`, `2>`), command substitution (`$(…)`,
// backticks), any `$` other than `$HOME`/`${HOME}`, parentheses, braces, a comment, a line
// break or another control character, an assignment before the program, a program given as a
// path, and unbalanced quotes. Each stage's program (and subcommand) must be on this list of
// inspections:
//
//   ls, pwd, echo, printf, df, du, uptime, wc                any arguments
//   free                                                     not repeating: no -s, -c (also in
//                                                            clusters), --seconds, --count
//   ps                                                       no environments: no BSD e (ps e,
//                                                            ps eww, ps auxe), no format naming env
//   cat, head                                                named files: no glob, nothing under /dev/
//   tail                                                     the same, and not following: no -f,
//                                                            -F (clusters too), --follow, --fol,
//                                                            --follow=name, --retry, --pid, +5f
//   grep                                                     the same, and no recursion: -r, -R,
//                                                            -ir, any abbreviation of --recursive
//                                                            or --dereference-recursive, -d or
//                                                            --directories with any action but
//                                                            read and skip (-d rec, -drecurse)
//   git status | log | diff | show                           no --output, --ext-diff; log without
//                                                            a patch (-p, -u, --patch, -U…, -L…);
//                                                            diff without a revision; show only
//                                                            with --stat/--name-only/-s/…;
//                                                            `git --version`
//   docker ps | images | version | info                      (not inspect: it shows the environment)
//   docker logs                                              without -f/--follow
//   docker stats                                             only with --no-stream
//   docker --version
//   node, npm -v | --version; python, python3 -V | --version; go version; java -version | --version
//   kest-container apps | ls | list | info | status | usage | plans | whoami | balance | version
//                  | doctor | help | --version, logs without -f/--follow, env list
//
// A line that touches a secret never runs by itself, whatever its shape: any word naming ~/.kest,
// ~/.ssh, ~/.aws, ~/.gnupg, ~/.docker/config.json, .netrc, .git-credentials, .npmrc, .pypirc,
// .pgpass, .my.cnf, .htpasswd, .vault-token, a history (.bash_history, .psql_history, …),
// an env file (.env, .env.*, *.env), a key (*.pem, *.key, id_*), /etc/shadow or a process's
// environ, however the home is spelt (~, $HOME, ${HOME}, an absolute path), quoted or escaped,
// or matched by a glob (`.e*`).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kest {

enum class ExecutionVerdict {
  Automatic,  // only reads: runs without asking when auto-execute is on
  Ask,        // anything else: the user says yes first
  AskSecret,  // reads a secret: the user says yes first, even when they chose the command
};

ExecutionVerdict judgeCommand(std::string_view line);

// Whether a word (a path or part of a command line, already unquoted) names a secret file.
bool namesSecret(std::string_view word);

// Whether a stage of the pipeline `line` runs `program` (false when the line is no plain pipeline).
bool hasProgram(std::string_view line, std::string_view program);

// The files that cat, head, tail, grep and wc stages of `line` name (words that are no options,
// grep's pattern included); nothing when the line is no plain pipeline.
std::vector<std::string> namedFiles(std::string_view line);

}  // namespace kest
