-- Requests the same tile paths as the engine benchmark's task (200 columns, cycling rows).
local i = 0
request = function()
  local x = 30000 + (i % 200)
  local y = 20000 + (math.floor(i / 200) % 100)
  i = i + 1
  return wrk.format("GET", "/t/16/" .. x .. "/" .. y .. ".png")
end
