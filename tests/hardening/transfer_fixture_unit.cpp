// The end-to-end transfer fixture of the pipeline tests, built into this program too.
#include "tests/pipeline/transfer_fixture.cpp"
