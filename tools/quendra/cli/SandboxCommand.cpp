// SPDX-License-Identifier: Apache-2.0
// quendra sandbox --show: the policy each of the media commands' processes runs under, as the
// filter is built from it, for a bug report.

#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Failure.h"
#include "Sandbox.h"
#include "StandardOutput.h"
#include "Text.h"

namespace quendra_tool {
namespace {

struct SandboxOptions {
    CLI::Option* show = nullptr;
    std::string process;  // empty: every one
};

std::string processNames() {
    std::vector<std::string> names;
    for (const Policy* policy : allPolicies()) names.push_back(policy->name);
    return wordList(names);
}

void runSandbox(const SandboxOptions& options) {
    if (options.show->count() == 0) {
        throw Failure(kBadInput, "sandbox: nothing to do (expected --show, or --show PROCESS)");
    }
    std::vector<const Policy*> shown = allPolicies();
    if (!options.process.empty()) {
        const Policy* policy = findPolicy(options.process.c_str());
        if (policy == nullptr) {
            throw Failure(kBadInput, "sandbox: " + quotedText(options.process) +
                                             " is not a process (expected " + processNames() + ")");
        }
        shown = {policy};
    }
    std::string text;
    for (const Policy* policy : shown) text += (text.empty() ? "" : "\n") + policyText(*policy);
    emit(text);
}

}  // namespace

void addSandboxCommand(CLI::App& app) {
    auto options = std::make_shared<SandboxOptions>();
    CLI::App* command = app.add_subcommand(kSandboxCommand.name, kSandboxCommand.description);
    options->show = command->add_option("--show", options->process,
                                        "print the policy of PROCESS (" + processNames() +
                                                "), or with no PROCESS of each")
                            ->expected(0, 1)
                            ->type_name("[PROCESS]");
    command->footer(
            "Each process of probe and rcv runs under a policy of its own: a system-call\n"
            "allowlist built from named sets of calls, and Landlock's hold on its files where\n"
            "the kernel has it. --show prints a policy as this build's filter is made from it on\n"
            "this architecture: what runs under it, each set with the sets it names resolved,\n"
            "each call with the arguments it is allowed for, and its files. Nothing is run.");
    command->callback([options] { runSandbox(*options); });
}

}  // namespace quendra_tool
