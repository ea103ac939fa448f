// What the tests that run latmesh whole over the fake platform share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakeplatform.h"
#include "run.h"

/// The outcome of one run: its exit status and what it printed on standard output (the fake console's).
struct RunOutcome {
    int status;
    std::string output;
};

/// Runs latmesh over the fakes of `fake` with `arguments` (the program's name left out).
inline RunOutcome runOver(platform::FakePlatform& fake, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), fake.disk.program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    fake.console.clear();
    const int status = runLatmesh(fake.system(), static_cast<int>(arguments.size()), argv.data());
    return {status, fake.console.output()};
}

/// A call of the fake file store that writes a file, and what its failure
/// makes the run say: "Can't <verb> <kind> file <path>".
struct WritingCall {
    platform::FakeFileSystem::Call call;
    const char* verb;
};

/// The calls that write a file, each of which a fault test fails on its own.
/// A run makes the last three only for the files it replaces (rename), makes
/// new (nameFile) or writes in place (writeInPlace), and close only for
/// temporary files with a name.
inline constexpr WritingCall writingCalls[] = {
    {platform::FakeFileSystem::Call::createTemporary, "open"}, {platform::FakeFileSystem::Call::write, "write"},
    {platform::FakeFileSystem::Call::close, "write"},          {platform::FakeFileSystem::Call::rename, "write"},
    {platform::FakeFileSystem::Call::nameFile, "write"},       {platform::FakeFileSystem::Call::writeInPlace, "write"},
};

/// True for the calls that put a finished file in its place, one file after the other.
inline bool placesAFile(platform::FakeFileSystem::Call call) {
    return call == platform::FakeFileSystem::Call::rename || call == platform::FakeFileSystem::Call::nameFile ||
           call == platform::FakeFileSystem::Call::writeInPlace;
}
