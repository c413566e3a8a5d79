// libpq's entry points that the journal calls, each resolved from libpq.so.5 at its first
// call; the library itself is opened once, on the first call of any of them.
#include "journal/pqload.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace kv {

namespace {

// The outcome of the single dlopen: a handle, or dlerror's text when the open failed. Nothing
// changes either field after the static below builds it.
struct Library
{
    void *handle = nullptr;
    QString error;
};

const Library &libpq()
{
    // A function-local static initialised by a lambda: C++ runs the lambda once, even with several
    // threads calling, so the first call of any wrapper opens the library and every later call
    // gets the same Library. A failed open is kept and never retried.
    static const Library library = [] {
        Library l;
        // RTLD_NOW resolves all of libpq's own undefined symbols now, so a missing dependency
        // shows up as dlerror's text here and not later inside a call. RTLD_LOCAL keeps its
        // symbols out of the global lookup, so they are reached only through dlsym on this handle.
        l.handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!l.handle)
            l.error = QString::fromLocal8Bit(dlerror());
        return l;
    }();
    return library;
}

// Looks `name` up and casts it to the wrapper's own signature. With no library open, even the
// first entry point reached aborts here, so libpqLoadError() is the check to make before any
// wrapper is called.
template <typename Function> Function resolve(const char *name)
{
    void *symbol = libpq().handle ? dlsym(libpq().handle, name) : nullptr;
    if (!symbol) {
        // Only a connection made through libpq reaches any other entry point, so this is a
        // libpq.so.5 without a function every libpq 5 has.
        std::fprintf(stderr, "korvanelith: libpq.so.5: %s missing\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

} // namespace

// Empty after a successful open, since the error is set only on failure.
QString libpqLoadError()
{
    return libpq().error;
}

} // namespace kv

// Defines an extern "C" function with libpq's own name and signature, so the journal's calls link
// to it. Its static resolves the real entry point on the first call, and later calls go straight
// through the cached pointer. `parameters` is the parenthesised declaration and `arguments` the
// same names to forward; #name gives dlsym the symbol's text.
#define KV_PQ(result, name, parameters, arguments)                                                 \
    extern "C" result name parameters                                                              \
    {                                                                                              \
        static const auto f = kv::resolve<result(*) parameters>(#name);                            \
        return f arguments;                                                                        \
    }

// Each line is one entry point. Its signature must agree with the declaration in libpq-fe.h, or
// the extern "C" definition conflicts with it and does not compile.
KV_PQ(PGconn *, PQconnectdbParams,
    (const char *const *keywords, const char *const *values, int expand_dbname),
    (keywords, values, expand_dbname))
KV_PQ(ConnStatusType, PQstatus, (const PGconn *conn), (conn))
KV_PQ(char *, PQerrorMessage, (const PGconn *conn), (conn))
KV_PQ(char *, PQuser, (const PGconn *conn), (conn))
KV_PQ(int, PQserverVersion, (const PGconn *conn), (conn))
KV_PQ(int, PQconnectionUsedPassword, (const PGconn *conn), (conn))
KV_PQ(void, PQreset, (PGconn * conn), (conn))
KV_PQ(char *, PQescapeIdentifier, (PGconn * conn, const char *str, size_t len), (conn, str, len))
KV_PQ(PGresult *, PQprepare,
    (PGconn * conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes),
    (conn, stmtName, query, nParams, paramTypes))
KV_PQ(PGresult *, PQexecPrepared,
    (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues,
        const int *paramLengths, const int *paramFormats, int resultFormat),
    (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
KV_PQ(PGresult *, PQexecParams,
    (PGconn * conn, const char *command, int nParams, const Oid *paramTypes,
        const char *const *paramValues, const int *paramLengths, const int *paramFormats,
        int resultFormat),
    (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
KV_PQ(ExecStatusType, PQresultStatus, (const PGresult *res), (res))
KV_PQ(char *, PQresultErrorField, (const PGresult *res, int fieldcode), (res, fieldcode))
KV_PQ(int, PQntuples, (const PGresult *res), (res))
KV_PQ(int, PQnfields, (const PGresult *res), (res))
KV_PQ(Oid, PQftype, (const PGresult *res, int field_num), (res, field_num))
KV_PQ(char *, PQgetvalue, (const PGresult *res, int tup_num, int field_num),
    (res, tup_num, field_num))
KV_PQ(
    int, PQgetlength, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
KV_PQ(
    int, PQgetisnull, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
KV_PQ(char *, PQcmdTuples, (PGresult * res), (res))
KV_PQ(int, PQputCopyData, (PGconn * conn, const char *buffer, int nbytes), (conn, buffer, nbytes))
KV_PQ(int, PQputCopyEnd, (PGconn * conn, const char *errormsg), (conn, errormsg))
KV_PQ(PGresult *, PQgetResult, (PGconn * conn), (conn))
KV_PQ(int, PQsocket, (const PGconn *conn), (conn))
KV_PQ(int, PQconsumeInput, (PGconn * conn), (conn))
KV_PQ(PGnotify *, PQnotifies, (PGconn * conn), (conn))

// Called on what libpq handed out, or on null: a null needs no library.
extern "C" void PQfinish(PGconn *conn)
{
    // The null test comes before the static, so freeing null neither opens libpq nor reaches the
    // abort in resolve() when libpq.so.5 could not be loaded.
    if (!conn)
        return;
    static const auto f = kv::resolve<void (*)(PGconn *)>("PQfinish");
    f(conn);
}
extern "C" void PQclear(PGresult *res)
{
    // The same order as PQfinish: a null result returns before anything is resolved.
    if (!res)
        return;
    static const auto f = kv::resolve<void (*)(PGresult *)>("PQclear");
    f(res);
}
extern "C" void PQfreemem(void *ptr)
{
    // The same order: null returns before anything is resolved.
    if (!ptr)
        return;
    static const auto f = kv::resolve<void (*)(void *)>("PQfreemem");
    f(ptr);
}
