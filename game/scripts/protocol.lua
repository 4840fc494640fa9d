-- The game's packet protocol as the scripts see it: protocol ids, the demo server's address,
-- and JSON bodies that are checked before anything acts on them (bytes from the server are
-- outside input). The same table lives in game/server/protocol.py.
local cjson = require("cjson")

local protocol = {
  LOGIN = 1001,
  LOGIN_ACK = 1002,
  BATTLE_START = 2000,
  BATTLE_TURN = 2001,
  BATTLE_END = 2002,
  ECHO = 9000,

  -- Attack kinds as the server sends them; they equal the binding's NORMALATK, SKILLATK, AOYIATK.
  NORMAL = 0,
  SKILL = 1,
  ULTIMATE = 2,

  GAME_HOST = "127.0.0.1",
  GAME_PORT = 18021,
}

-- The demo runner (tools/run) points the game at a server of one's own through the environment.
local host = os.getenv("DEMO_GAME_HOST")
if host and host:match("^[%w%.%-_]+$") then
  protocol.GAME_HOST = host
end
local port = tonumber(os.getenv("DEMO_GAME_PORT") or "")
if port and port >= 1 and port <= 65535 and port == math.floor(port) then
  protocol.GAME_PORT = port
end

-- The login body: the channel's login table (userId, userName, nickName, token).
function protocol.loginBody(login)
  return cjson.encode({
    token = tostring(login.token or ""),
    userId = tostring(login.userId or ""),
    userName = tostring(login.userName or ""),
  })
end

-- The table a packet body holds (a JSON object or array), or nil and a reason.
function protocol.decode(body)
  if type(body) ~= "string" or body == "" then
    return nil, "empty body"
  end
  local ok, value = pcall(cjson.decode, body)
  if not ok then
    return nil, "not JSON: " .. tostring(value)
  end
  if type(value) ~= "table" then
    return nil, "not a JSON object or array"
  end
  return value
end

-- Movie names come from the server: only plain names in the package's SWF folder are used, so
-- a packet cannot point the client at any other file.
local function isMovieName(v)
  return type(v) == "string" and v:match("^res/graphics/swf/[%w_]+%.swf$") ~= nil
end
protocol.isMovieName = isMovieName

-- Hero names are shown on the HUD: short printable text (letters, digits, spaces, UTF-8), no
-- control characters; anything else falls back to "hero ID".
local function isHeroName(v)
  return type(v) == "string" and #v >= 1 and #v <= 32 and not v:find("[%c]")
end
protocol.isHeroName = isHeroName

local function isInteger(v, low, high)
  return type(v) == "number" and v == math.floor(v) and v >= low and v <= high
end

-- A battle turn that is safe to act on: attacker and target are heroes of the battle (by id),
-- of opposite camps, the kind is one of the three, hp is a count. Returns the turn or nil, why.
function protocol.checkTurn(turn, heroesById)
  if type(turn) ~= "table" then
    return nil, "turn is not a table"
  end
  local attacker, target = heroesById[turn.attacker], heroesById[turn.target]
  if not attacker or not target then
    return nil, "unknown hero"
  end
  if attacker.camp == target.camp then
    return nil, "attacker and target in one camp"
  end
  if not isInteger(turn.kind, 0, 2) then
    return nil, "bad attack kind"
  end
  if not isInteger(turn.hp, 0, 1000000) then
    return nil, "bad hp"
  end
  if turn.kind == protocol.SKILL and not isMovieName(turn.skill) then
    return nil, "bad skill movie"
  end
  return turn
end

-- The heroes of a BATTLE_START body by id: {id, camp (0 or 1), pos (0..2), hp, movie, name}.
function protocol.heroesOf(start)
  if type(start) ~= "table" or type(start.camps) ~= "table" then
    return nil, "no camps"
  end
  local heroes = {}
  for camp = 0, 1 do
    local list = start.camps[camp + 1]
    if type(list) ~= "table" then
      return nil, "camp " .. camp .. " missing"
    end
    for _, h in ipairs(list) do
      if type(h) ~= "table" or not isInteger(h.id, 1, 1000000) or not isInteger(h.pos, 0, 2)
          or not isMovieName(h.movie) or heroes[h.id] then
        return nil, "bad hero in camp " .. camp
      end
      heroes[h.id] = {id = h.id, camp = camp, pos = h.pos, hp = tonumber(h.hp) or 0, movie = h.movie,
                      name = isHeroName(h.name) and h.name or ("hero " .. h.id)}
    end
  end
  return heroes
end

return protocol
