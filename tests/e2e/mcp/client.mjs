// Drives the running editor with an official MCP client, over Streamable HTTP or through
// "morl --mcp-stdio", and prints one JSON line of what it saw for the test to check.
//   node client.mjs http <port> <token> [session|limits|commands|call:<tool>[:<arguments>]]
//   node client.mjs stdio <morl executable> <environment as JSON> [session|limits|commands|call:<tool>[:<arguments>]]
// The executable may be a JSON array instead: a command and the arguments before "--mcp-stdio".
// MORL_MCP_SDK=2 uses the newer client package (@modelcontextprotocol/client), which negotiates
// the stateless protocol revision when the server offers it; otherwise the legacy SDK.
const modern = process.env.MORL_MCP_SDK === "2";
const { Client } = modern ? await import("@modelcontextprotocol/client") : await import("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = modern
  ? await import("@modelcontextprotocol/client")
  : await import("@modelcontextprotocol/sdk/client/streamableHttp.js");
const { StdioClientTransport } = modern
  ? await import("@modelcontextprotocol/client/stdio")
  : await import("@modelcontextprotocol/sdk/client/stdio.js");

const [mode, a, b, scenario = "session"] = process.argv.slice(2);
const relay = mode === "stdio" ? (a.startsWith("[") ? JSON.parse(a) : [a]) : [];
const transport =
  mode === "http"
    ? new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${a}/mcp`), {
        requestInit: { headers: { Authorization: `Bearer ${b}` } },
      })
    : new StdioClientTransport({ command: relay[0], args: [...relay.slice(1), "--mcp-stdio"], env: JSON.parse(b),
                                stderr: "ignore" });

const errors = [];
transport.onerror = (error) => errors.push(String(error));
const client = new Client({ name: `morl-e2e-${mode}`, version: "1.0.0" },
                          modern ? { versionNegotiation: { mode: "auto" } } : undefined);
await client.connect(transport);
const protocolVersion = client.getNegotiatedProtocolVersion?.() ?? transport.protocolVersion ?? null;

const text = (result) => result.content.filter((c) => c.type === "text").map((c) => c.text).join("\n");

// One tool, called with the JSON arguments after a second colon, or none.
if (scenario.startsWith("call:")) {
  const rest = scenario.slice(5);
  const split = rest.indexOf(":");
  const name = split < 0 ? rest : rest.slice(0, split);
  const args = split < 0 ? {} : JSON.parse(rest.slice(split + 1));
  const result = await client.callTool({ name, arguments: args });
  console.log(JSON.stringify({ isError: result.isError === true, text: text(result), errors }));
  await client.close();
  process.exit(0);
}

// Command tools and the scene check on a drawn scene.
if (scenario === "commands") {
  const tools = (await client.listTools()).tools.map((t) => t.name);
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    return { isError: result.isError === true, text: text(result) };
  };
  const badAxis = await call("cmd_xf_rotate", { axis: "w" });
  const extra = await call("cmd_xf_rotate", { axis: "z", extra: 1 });
  const fileNew = await call("cmd_file_new", {});
  await call("set_palette", { colors: [{ slot: 9, color: "#3366ff", material: "water" }] });
  const space = await call("cmd_space_16", {});
  await call("set_voxels", {
    voxels: [
      [0, 10, 0, 5],                                                   // floating
      [0, 1, 0, 9],                                                    // water that leaks
      [7, 1, 3, 9],                                                    // water open at the box's edge
      [-5, 1, -5, 9], [-4, 1, -5, 2], [-6, 1, -5, 2], [-5, 1, -4, 2], [-5, 1, -6, 2],  // water open upward only
      [12, 0, 0, 1],                                                   // outside the 16³ box
    ],
  });
  const check = JSON.parse((await call("check_scene", {})).text);
  console.log(JSON.stringify({ tools, badAxis, extra, fileNew, space, check, errors }));
  await client.close();
  process.exit(0);
}

// A save-tier tool at level "edit", and a tool whose editor never answers (time limit 500 ms).
if (scenario === "limits") {
  const tools = (await client.listTools()).tools.map((t) => t.name);
  const denied = await client.callTool({ name: "save_files", arguments: {} });
  const started = Date.now();
  const stuck = await client.callTool({ name: "stuck", arguments: {} });
  console.log(JSON.stringify({
    protocolVersion,
    tools,
    denied: { isError: denied.isError === true, text: text(denied) },
    stuck: { isError: stuck.isError === true, text: text(stuck), ms: Date.now() - started },
    errors,
  }));
  await client.close();
  process.exit(0);
}
const tools = (await client.listTools()).tools.map((t) => t.name);
const cells = [[1, 1, 1, 5], [2, 1, 1, 6], [2, 3, 1, 7]];
const box = { min: [0, 1, 0], max: [3, 3, 3] };  // above the new project's base plate
const before = JSON.parse(text(await client.callTool({ name: "get_voxels", arguments: box })));
const wrote = await client.callTool({ name: "set_voxels", arguments: { voxels: cells } });
const after = JSON.parse(text(await client.callTool({ name: "get_voxels", arguments: box })));
const scene = JSON.parse(text(await client.callTool({ name: "get_scene", arguments: {} })));
const undid = await client.callTool({ name: "undo", arguments: {} });
const restored = JSON.parse(text(await client.callTool({ name: "get_voxels", arguments: box })));
const refused = await client.callTool({ name: "set_voxels", arguments: { voxels: [[0, 0, 0, 1e9]] } });

console.log(JSON.stringify({
  protocolVersion,
  tools,
  wrote: text(wrote),
  cellsBefore: before.voxels,
  cellsAfter: after.voxels,
  undo: scene.undo,
  undid: text(undid),
  restored: restored.voxels,
  refused: { isError: refused.isError === true, text: text(refused) },
  errors,
}));
await client.close();
