#!/usr/bin/env python3
"""Generates every file that names a native operation from ops.tsv, so that no signature
is written twice:

  corvella_abi.h        the extern "C" declarations both sides compile against
  ops_generated.hpp     enum Op (one index per operation) and the operation count
  ops_table.cpp         the OpSpec table (ui_abi::all_ops)
  core_dispatch.cpp     the core's exported wire_* functions, handing each call to core_abi
  corvella_wire.hpp     CorvellaWire: one lazily looked-up pointer per native symbol
  corvella_impl.hpp/cpp CorvellaImpl: one typed method per operation
  corvella_sweep.hpp    calls every CorvellaImpl method once with empty arguments (tests)
  exports.list          the linker's dynamic list: exactly the symbols the UI looks up

usage: gen_ops.py OPS_TSV OUT_DIR
"""
import os
import re
import sys

ARG_TYPES = {
    # type: (C parameter, ArgType, take function of core_abi)
    "text": ("struct wire_uint_8_list*", "Text", "take_text"),
    "opt_text": ("struct wire_uint_8_list*", "OptText", "take_opt_text"),
    "session_id": ("struct wire_uint_8_list*", "SessionId", "take_session_id"),
    "text_list": ("struct wire_StringList*", "TextList", "take_text_list"),
    "int32_list": ("struct wire_int_32_list*", "Int32List", "take_int32_list"),
    "bool": ("bool", "Bool", "arg_bool"),
    "int32": ("int32_t", "Int32", "arg_int"),
    "uint32": ("uint32_t", "Uint32", "arg_uint"),
    "uint64": ("uint64_t", "Uint64", "arg_uint"),
    "usize": ("uintptr_t", "Usize", "arg_uint"),
}
RESULT_TYPES = {
    "none": "None", "text": "Text", "bool": "Bool", "double": "Double", "int32": "Int32",
    "int64": "Int64", "usize": "Usize", "opt_text": "OptText", "opt_bool": "OptBool",
    "opt_int32": "OptInt32", "text_list": "TextList", "opt_int32_list": "OptInt32List",
    "opt_cursor_shape": "OptCursorShape", "stream_text": "StreamText",
    "stream_event": "StreamEvent",
}
KINDS = {"async": "Async", "sync": "Sync", "stream": "Stream"}
# Symbols the core exports besides the operations, in the order CorvellaWire declares them
# around the operations.
EXTRA_FIRST = [("store_ui_post_cobject", "void", "UiPostCObjectFn post")]
EXTRA_LAST = [
    ("new_StringList_0", "struct wire_StringList*", "int32_t len"),
    ("new_int_32_list_0", "struct wire_int_32_list*", "int32_t len"),
    ("new_uint_8_list_0", "struct wire_uint_8_list*", "int32_t len"),
    ("free_SyncReply", "void", "WireSyncReply* reply"),
]
# Exported for the UI's direct frame access; not an operation of the table.
# The session id travels as its canonical UUID text (NUL-terminated), the display as a
# 32-bit signed integer.
EXTRA_DIRECT = [("session_get_rgba", "const uint8_t*", "const char* session_id, int32_t display")]


class Op:
    def __init__(self, lineno, family, method, symbol, kind, args, result, secret):
        self.lineno = lineno
        self.family, self.method, self.symbol = family, method, symbol
        if not symbol.startswith("wire_"):
            fail(lineno, f"symbol {symbol} does not start with wire_")
        self.name = symbol[len("wire_"):]
        if kind not in KINDS:
            fail(lineno, f"unknown kind {kind}")
        self.kind = kind
        if result not in RESULT_TYPES:
            fail(lineno, f"unknown result type {result}")
        if (kind == "stream") != result.startswith("stream_"):
            fail(lineno, f"kind {kind} does not fit result {result}")
        self.result = result
        self.args = []
        if args != "-":
            for item in args.split(","):
                m = re.fullmatch(r"([A-Za-z][A-Za-z0-9]*):([a-z0-9_]+)(?:=(.*))?", item)
                if not m or m.group(2) not in ARG_TYPES:
                    fail(lineno, f"bad argument {item!r}")
                self.args.append({"name": m.group(1), "type": m.group(2), "const": m.group(3),
                                  "secret": False, "when": None})
        self.result_secret, self.result_when = False, None
        if secret != "-":
            for item in secret.split(","):
                m = re.fullmatch(r"([A-Za-z0-9]+)(?:\[key=([^\]]+)\])?", item)
                if not m:
                    fail(lineno, f"bad secret {item!r}")
                target, when = m.group(1), m.group(2)
                if when is not None and not any(a["name"] == "key" for a in self.args):
                    fail(lineno, f"secret {item!r} needs an argument named key")
                if target == "result":
                    self.result_secret, self.result_when = True, when
                    continue
                hits = [a for a in self.args if a["name"] == target]
                if not hits:
                    fail(lineno, f"secret {target} is not an argument")
                hits[0]["secret"], hits[0]["when"] = True, when

    def c_params(self, with_names=True):
        params = ["int64_t port_"] if self.kind != "sync" else []
        for a in self.args:
            c = ARG_TYPES[a["type"]][0]
            params.append(f"{c} {a['name']}" if with_names else c)
        return ", ".join(params) if params else "void"

    def c_result(self):
        return "WireSyncReply*" if self.kind == "sync" else "void"


def fail(lineno, message):
    sys.exit(f"ops.tsv:{lineno}: {message}")


def read_ops(path):
    ops = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 7:
                fail(lineno, f"expected 7 columns, got {len(cols)}")
            ops.append(Op(lineno, *cols))
    seen = {}
    for op in ops:
        for key in (op.method, op.symbol):
            if key in seen:
                fail(op.lineno, f"{key} repeats line {seen[key]}")
            seen[key] = op.lineno
    return ops


def sv(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def opt_sv(text):
    return "std::nullopt" if text is None else f"std::string_view{{{sv(text)}}}"


def write(out_dir, name, text):
    path = os.path.join(out_dir, name)
    # Unchanged outputs keep their time stamp, so a table edit rebuilds only what changed.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


HEADER = "// Generated by ui/bridge/gen_ops.py from ui/bridge/ops.tsv; do not edit.\n"


def gen_abi_header(ops):
    lines = [HEADER.replace("//", "/*", 1).rstrip() + " */",
             "#ifndef CORVELLA_ABI_H", "#define CORVELLA_ABI_H", "",
             '#include "ui_abi/wire_types.h"', "", "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    for name, res, params in EXTRA_FIRST + EXTRA_LAST + EXTRA_DIRECT:
        lines.append(f"{res} {name}({params});")
    lines.append("")
    for op in ops:
        lines.append(f"{op.c_result()} {op.symbol}({op.c_params()});")
    lines += ["", "#ifdef __cplusplus", "}", "#endif", "", "#endif", ""]
    return "\n".join(lines)


def gen_ops_header(ops):
    counts = {k: sum(1 for o in ops if o.kind == k) for k in KINDS}
    lines = [HEADER, "#pragma once", "", "namespace ui_abi {", "",
             "// One index per operation, in table order, named after its method.",
             "enum class Op : std::uint16_t {"]
    lines += [f"  {op.method}," for op in ops]
    lines += ["};", "",
              f"inline constexpr std::size_t kOpCount = {len(ops)};",
              f"inline constexpr std::size_t kAsyncOpCount = {counts['async']};",
              f"inline constexpr std::size_t kSyncOpCount = {counts['sync']};",
              f"inline constexpr std::size_t kStreamOpCount = {counts['stream']};",
              "// Symbols the core exports besides the operations.",
              f"inline constexpr std::size_t kExtraSymbolCount = {len(EXTRA_FIRST + EXTRA_LAST + EXTRA_DIRECT)};",
              "", "const OpSpec& spec(Op op);", "", "}  // namespace ui_abi", ""]
    return "\n".join(lines)


def gen_ops_table(ops):
    lines = [HEADER, '#include "ui_abi/ops.hpp"', "", "#include <array>", "", "namespace ui_abi {",
             "namespace {", "", "using namespace std::string_view_literals;", ""]
    for op in ops:
        if not op.args:
            continue
        lines.append(f"constexpr ArgSpec k_{op.name}_args[] = {{")
        for a in op.args:
            lines.append(f"    {{{sv(a['name'])}, ArgType::{ARG_TYPES[a['type']][1]}, {opt_sv(a['const'])}, "
                         f"{'true' if a['secret'] else 'false'}, {opt_sv(a['when'])}}},")
        lines.append("};")
    lines += ["", f"constexpr std::array<OpSpec, {len(ops)}> kOps = {{{{"]
    for op in ops:
        args = f"k_{op.name}_args" if op.args else "{}"
        lines.append(f"    {{{sv(op.family)}, {sv(op.method)}, {sv(op.name)}, CallKind::{KINDS[op.kind]}, {args}, "
                     f"ResultType::{RESULT_TYPES[op.result]}, {'true' if op.result_secret else 'false'}, "
                     f"{opt_sv(op.result_when)}}},")
    lines += ["}};", "", "}  // namespace", "",
              "std::span<const OpSpec> all_ops() { return kOps; }",
              "const OpSpec& spec(Op op) { return kOps[static_cast<std::size_t>(op)]; }", "",
              "}  // namespace ui_abi", ""]
    return "\n".join(lines)


def gen_core_dispatch(ops):
    lines = [HEADER, "// The core's exported operation symbols: each takes its argument records over and",
             "// hands the call to the installed core (core_abi::Core).",
             '#include "corvella_abi.h"', '#include "core_abi/dispatch.hpp"', "",
             "using core_abi::Call;", "using ui_abi::Op;", ""]
    for op in ops:
        lines.append(f'extern "C" __attribute__((visibility("default"))) {op.c_result()} {op.symbol}({op.c_params()}) {{')
        lines.append(f"  Call call_{{Op::{op.method}}};")
        if op.args:
            lines.append(f"  call_.args.reserve({len(op.args)});")
        for a in op.args:
            lines.append(f"  call_.args.push_back(core_abi::{ARG_TYPES[a['type']][2]}({a['name']}));")
        if op.kind == "sync":
            lines.append("  return core_abi::dispatch_sync(std::move(call_));")
        else:
            lines.append(f"  core_abi::dispatch_{op.kind}(port_, std::move(call_));")
        lines += ["}", ""]
    return "\n".join(lines)


def wire_symbols(ops):
    first = [(n, f"{r} (*)({p})") for n, r, p in EXTRA_FIRST]
    last = [(n, f"{r} (*)({p})") for n, r, p in EXTRA_LAST]
    mid = [(op.symbol, f"{op.c_result()} (*)({op.c_params(with_names=False)})") for op in ops]
    return first + mid + last


def gen_wire_header(ops):
    syms = wire_symbols(ops)
    lines = [HEADER, "#pragma once", "// CorvellaWire: the raw layer. Each native symbol is looked up by name in the running",
             "// process at its first use and kept from then on; a failed lookup keeps nothing, so the",
             "// next call looks again.",
             '#include "corvella_abi.h"', "", "#include <string>", "", '#include "jvq_common/base/error.hpp"', "",
             "namespace bridge {", "", "class CorvellaWire {", " public:",
             "  // Finds a symbol by name; null when there is none.",
             "  using Lookup = void* (*)(const char* name);",
             "  // The process's own symbols (dlsym(RTLD_DEFAULT)).",
             "  static void* process_lookup(const char* name);",
             "  explicit CorvellaWire(Lookup lookup = &process_lookup) : lookup_(lookup) {}", ""]
    for name, sig in syms:
        lines.append(f"  using {name}_fn = {sig};")
    lines.append("")
    for name, _ in syms:
        lines.append(f"  jvq_common::Result<{name}_fn> {name}() {{ return resolve({name}_, \"{name}\"); }}")
    lines += ["", " private:", "  template <class F>",
              "  jvq_common::Result<F> resolve(F& slot, const char* name) {",
              "    if (slot == nullptr) {",
              "      void* found = lookup_(name);",
              "      if (found == nullptr) return jvq_common::fail(std::string(\"native symbol not found: \") + name);",
              "      slot = reinterpret_cast<F>(found);",
              "    }",
              "    return slot;",
              "  }", "", "  Lookup lookup_;"]
    for name, _ in syms:
        lines.append(f"  {name}_fn {name}_ = nullptr;")
    lines += ["};", "", "}  // namespace bridge", ""]
    return "\n".join(lines)


def gen_exports(ops):
    names = [n for n, _, _ in EXTRA_FIRST + EXTRA_LAST + EXTRA_DIRECT] + [op.symbol for op in ops]
    return "{\n" + "".join(f"  {n};\n" for n in names) + "};\n"


# UI types: argument type -> (parameter, conversion of the value `x`)
UI_ARGS = {
    "text": ("const QString&", "platform_.text({x})"),
    "opt_text": ("const std::optional<QString>&", "platform_.opt_text({x})"),
    "session_id": ("const QUuid&", "platform_.session_id({x})"),
    "text_list": ("const QStringList&", "platform_.text_list({x})"),
    "int32_list": ("const QList<std::int32_t>&", "platform_.int32_list({x})"),
    "bool": ("bool", "{x}"),
    "int32": ("std::int32_t", "{x}"),
    "uint32": ("std::uint32_t", "{x}"),
    "uint64": ("std::uint64_t", "{x}"),
    "usize": ("std::uint64_t", "static_cast<uintptr_t>({x})"),
}
UI_RESULTS = {
    "none": "void", "text": "QString", "bool": "bool", "double": "double", "int32": "std::int32_t",
    "int64": "std::int64_t", "usize": "std::uint64_t", "opt_text": "std::optional<QString>",
    "opt_bool": "std::optional<bool>", "opt_int32": "std::optional<std::int32_t>", "text_list": "TextList",
    "opt_int32_list": "std::optional<QList<std::int32_t>>", "opt_cursor_shape": "std::optional<CursorShape>",
    "stream_text": "QString", "stream_event": "EventToUI",
}


def constant_expr(arg):
    t, c = arg["type"], arg["const"]
    if t in ("text", "opt_text"):
        return f"platform_.text(QStringLiteral({sv(c)}))"
    if t == "bool":
        if c not in ("true", "false"):
            sys.exit(f"bool constant {c!r} of {arg['name']}")
        return c
    if not re.fullmatch(r"-?[0-9]+", c or ""):
        sys.exit(f"integer constant {c!r} of {arg['name']}")
    return c + ("ULL" if t in ("uint64", "usize", "uint32") else "")


def impl_signature(op, qualified):
    params = ", ".join(f"{UI_ARGS[a['type']][0]} {a['name']}" for a in op.args if a["const"] is None)
    res = UI_RESULTS[op.result]
    ret = {"async": f"QFuture<{res}>", "sync": res, "stream": f"BridgeStream<{res}>"}[op.kind]
    name = ("CorvellaImpl::" if qualified else "") + op.method
    return f"{ret} {name}({params})"


def impl_call_args(op):
    args = ["port_"] if op.kind != "sync" else []
    for a in op.args:
        args.append(constant_expr(a) if a["const"] is not None else UI_ARGS[a["type"]][1].format(x=a["name"]))
    return ", ".join(args)


def gen_impl_header(ops):
    lines = [HEADER, "#pragma once", "// CorvellaImpl: the bridge's API, one method per native operation.",
             "#include <QFuture>", "#include <QList>", "#include <QString>", "#include <QStringList>",
             "#include <QUuid>", "", "#include <cstdint>", "#include <optional>", "",
             '#include "bridge/call.hpp"', '#include "bridge/platform.hpp"', '#include "bridge/types.hpp"',
             '#include "corvella_wire.hpp"', "", "namespace bridge {", "", "class CorvellaImpl {", " public:",
             "  // The window's bridge: fails naming CorvellaImpl when the window has one already, and",
             "  // when the core lacks store_ui_post_cobject; the first bridge stays in use.",
             "  explicit CorvellaImpl(BridgeWindow& window, CorvellaWire::Lookup lookup = &CorvellaWire::process_lookup);",
             "  CorvellaImpl(const CorvellaImpl&) = delete;", "  CorvellaImpl& operator=(const CorvellaImpl&) = delete;",
             "", "  BridgeWindow& window() { return window_; }", "  CorvellaWire& wire() { return wire_; }", ""]
    for op in ops:
        lines.append(f"  {impl_signature(op, False)};")
    lines += ["", " private:", "  BridgeWindow& window_;", "  CorvellaWire wire_;", "  CorvellaPlatform platform_;",
              "};", "", "}  // namespace bridge", ""]
    return "\n".join(lines)


def gen_impl_source(ops):
    lines = [HEADER, '#include "corvella_impl.hpp"', "", "namespace bridge {", "",
             "using ui_abi::Op;", ""]
    for op in ops:
        res = UI_RESULTS[op.result]
        call = f"need_symbol(wire_.{op.symbol}())({impl_call_args(op)})"
        lines.append(f"{impl_signature(op, True)} {{")
        if op.kind == "async":
            lines.append(f"  auto fn_ = need_symbol(wire_.{op.symbol}());")
            lines.append(f"  return run_async<{res}>(window_, [&](std::int64_t port_) {{ fn_({impl_call_args(op)}); }}, &decode_{op.result});")
        elif op.kind == "sync":
            lines.append(f"  return run_sync<{res}>(window_, wire_, [&] {{ return {call}; }}, &decode_{op.result});")
        else:
            caps = "".join(f", {a['name']}" for a in op.args if a["const"] is None)
            lines.append(f"  return BridgeStream<{res}>(window_, Op::{op.method}, [this{caps}](std::int64_t port_) {{ {call}; }}, &decode_{op.result});")
        lines += ["}", ""]
    lines += ["}  // namespace bridge", ""]
    return "\n".join(lines)


def gen_sweep(ops):
    lines = [HEADER, "#pragma once", '#include "corvella_impl.hpp"', "", "namespace bridge {", "",
             "// Hands every operation, called with empty arguments, to `sweep`: its async(op, future),",
             "// sync(op, callable) or stream(op, stream).",
             "template <class Sweep>", "void sweep_all_ops(CorvellaImpl& impl, Sweep& sweep) {"]
    for op in ops:
        args = ", ".join("{}" for a in op.args if a["const"] is None)
        if op.kind == "sync":
            lines.append(f"  sweep.sync(ui_abi::Op::{op.method}, [&] {{ return impl.{op.method}({args}); }});")
        else:
            lines.append(f"  sweep.{op.kind}(ui_abi::Op::{op.method}, impl.{op.method}({args}));")
    lines += ["}", "", "}  // namespace bridge", ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ops = read_ops(sys.argv[1])
    out = sys.argv[2]
    os.makedirs(os.path.join(out, "ui_abi"), exist_ok=True)
    write(out, "corvella_abi.h", gen_abi_header(ops))
    write(out, "ui_abi/ops_generated.hpp", gen_ops_header(ops))
    write(out, "ops_table.cpp", gen_ops_table(ops))
    write(out, "core_dispatch.cpp", gen_core_dispatch(ops))
    write(out, "corvella_wire.hpp", gen_wire_header(ops))
    write(out, "exports.list", gen_exports(ops))
    write(out, "corvella_impl.hpp", gen_impl_header(ops))
    write(out, "corvella_impl.cpp", gen_impl_source(ops))
    write(out, "corvella_sweep.hpp", gen_sweep(ops))


if __name__ == "__main__":
    main()
