// The transport's own suite, run once more over the test sync server.
#define VANTREL_TRANSPORT_ON_POSTGRES 1
#include "sync/sync_transport_test.cpp"
