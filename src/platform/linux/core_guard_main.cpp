// corvana-core-guard RUNTIME_DIR DOCUMENT: run by corvana-core-helper (as root) on the document
// it received, before the core starts. Replaces DOCUMENT by its checked form and exits 0, or
// says why on one line and exits 5; see platform/core_document_guard.h.

#include "platform/core_document_guard.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "corvana-core-helper: usage: corvana-core-guard RUNTIME_DIR DOCUMENT\n");
        return corvana::guard::kRefusedExitCode;
    }
    const corvana::guard::GuardVerdict verdict = corvana::guard::guardCoreDocumentFile(argv[2], argv[1], '/');
    if (verdict.accepted)
        return 0;
    std::fprintf(stderr, "corvana-core-helper: refusing the core document: %s\n", verdict.reason.c_str());
    return corvana::guard::kRefusedExitCode;
}
