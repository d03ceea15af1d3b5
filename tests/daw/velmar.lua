-- One step of the DAW test, run by tests/daw/run.sh in a fresh headless Ardour each time:
--   ardour7-lua velmar.lua create DIR CHANNELS SAMPLES
--   ardour7-lua velmar.lua render DIR vst3|lv2|mono-lv2 NAME VALUE NORMALISED
--   ardour7-lua velmar.lua reopen DIR vst3|lv2|mono-lv2 NAME
-- (mono-lv2 is Velmar's mono LV2) and the desk case, three microphone tracks with QM Automix as
-- a VST3 or an LV2 feeding a bus with Velmar:
--   ardour7-lua velmar.lua desk-create DIR vst3|lv2[/vst3|lv2] SAMPLES TRACK...
-- (the format of QM Automix, then the format of Velmar on the bus, VST3 unless given)
--   ardour7-lua velmar.lua desk-play DIR SECONDS
-- Lines the driver reads: "source PATH" (in the desk, "source TRACK PATH"), "output PATH",
-- "plugin NAME FORMAT" (in the desk, "plugin ROUTE NAME"), "unknown N", "ardour NAME VALUE",
-- "position SAMPLES", "state XML" and, last, "step STEP done".

io.stdout:setvbuf("line") -- a crash must not swallow what was already printed

local step, dir = arg[1], arg[2]
local session_name = "velmar"
local track_name = "speech"
-- Each plug-in by format: its id in Ardour, its type, and the name Ardour gives its insert.
local plugins = {
	vst3 = { id = "ABCDEF019182FAEB516D6F72566C6D72", type = ARDOUR.PluginType.VST3, name = "QM Velmar" },
	lv2 = { id = "https://quillmoor.audio/plugins/velmar", type = ARDOUR.PluginType.LV2, name = "QM Velmar" },
	["mono-lv2"] = { id = "https://quillmoor.audio/plugins/velmar/mono", type = ARDOUR.PluginType.LV2,
		name = "QM Velmar Mono" },
}
local automix = {
	vst3 = { id = "ABCDEF019182FAEB516D6F72416D6978", type = ARDOUR.PluginType.VST3 }, -- JUCE's id for Qmor/Amix
	lv2 = { id = "https://quillmoor.audio/plugins/automix", type = ARDOUR.PluginType.LV2 },
}

local function read_file(path)
	local file = assert(io.open(path, "rb"), "cannot read " .. path)
	local bytes = file:read("a")
	file:close()
	return bytes
end

-- Six-bit groups to bytes. Standard base64 packs them from the high bit; JUCE's
-- MemoryBlock::toBase64Encoding packs them from the low bit with its own alphabet.
local function decode_six_bits(text, alphabet, low_bit_first)
	local value_of = {}
	for i = 1, #alphabet do
		value_of[alphabet:sub(i, i)] = i - 1
	end
	local bytes, bits, count = {}, 0, 0
	for char in text:gmatch(".") do
		local value = value_of[char]
		if value then
			if low_bit_first then
				bits = bits | (value << count)
			else
				bits = (bits << 6) | value
			end
			count = count + 6
			if count >= 8 then
				count = count - 8
				if low_bit_first then
					bytes[#bytes + 1] = string.char(bits & 0xff)
					bits = bits >> 8
				else
					bytes[#bytes + 1] = string.char((bits >> count) & 0xff)
					bits = bits & ((1 << count) - 1)
				end
			end
		end
	end
	return table.concat(bytes)
end

-- The plug-in's XML out of its saved state as the session stores it: a VST3 keeps it in a
-- base64 <chunk> of the .ardour file (inside Ardour's VST3 preset framing), an LV2 in the
-- JUCE-encoded StateString of plugins/<insert id>/<state dir>/state.ttl. Both hold JUCE's
-- binary XML wrapper: "VC2!", the text's length (32-bit little-endian), the text.
local function saved_plugin_xml(plugin_name)
	local session = read_file(dir .. "/" .. session_name .. ".ardour")
	local from, _, id, format = session:find('<Processor id="(%d+)" name="' .. plugin_name .. '"[^>]-type="(%w+)"')
	if not from then
		return nil
	end
	local blob
	if format == "vst3" then
		local chunk = session:match("<chunk>([^<]*)</chunk>", from)
		blob = decode_six_bits(chunk, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", false)
	else
		local state_dir = session:match('state%-dir="([^"]+)"', from)
		local ttl = read_file(dir .. "/plugins/" .. id .. "/" .. state_dir .. "/state.ttl")
		local encoded = ttl:match(':StateString>%s*"%d+%.([^"]*)"')
		blob = decode_six_bits(encoded, ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+", true)
	end
	local magic = blob:find("VC2!", 1, true)
	if not magic then
		return nil
	end
	local length = string.unpack("<I4", blob, magic + 4)
	return (blob:sub(magic + 8, magic + 7 + length):gsub("%z", ""))
end

local function print_saved_state(plugin_name)
	print("state " .. (saved_plugin_xml(plugin_name) or "none"))
end

-- The control of a plug-in's parameter, found by the name the plug-in gives it.
local function control_named(processor, name)
	local automatable = processor:to_automatable()
	for parameter in automatable:all_automatable_params():iter() do
		local control = automatable:automation_control(parameter, false)
		if not control:isnil() and control:desc().label == name then
			return control
		end
	end
	return nil
end

local function the_track()
	local route = Session:route_by_name(track_name)
	assert(not route:isnil(), "no track named " .. track_name)
	return route:to_track()
end

-- A plug-in at the head of a route's chain.
local function insert_plugin(route, id, type)
	local processor = ARDOUR.LuaAPI.new_plugin(Session, id, type, "")
	assert(not processor:isnil(), "Ardour does not know the plug-in " .. id)
	assert(route:add_processor_by_index(processor, 0, nil, true) == 0, "cannot insert the plug-in")
	return processor
end

-- A track with a silent region of SAMPLES whose files the driver then overwrites, while no
-- session is open: headless Ardour cannot import audio.
local function new_track_with_region(channels, samples, name)
	local track = Session:new_audio_track(channels, 2, nil, 1, name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
	-- As a track made in Ardour's window: strict I/O is Ardour's default there.
	track:set_strict_io(ARDOUR.config():get_strict_io())
	local region = track:bounce_range(0, samples, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, name)
	track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
	return track, region
end

local function print_region_files(label, region)
	local audio = region:to_audioregion()
	for channel = 0, audio:n_channels() - 1 do
		print(label .. " " .. audio:source(channel):to_filesource():path())
	end
end

AudioEngine:set_backend("None (Dummy)", "", "")

if step == "create" then
	local channels, samples = tonumber(arg[3]), tonumber(arg[4])
	assert(create_session(dir, session_name, 48000), "cannot create the session")
	local _, region = new_track_with_region(channels, samples, track_name)
	print_region_files("source", region)
	Session:save_state("", false, false, false, false, false)

elseif step == "render" then
	local format, name, value, normalised = arg[3], arg[4], tonumber(arg[5]), tonumber(arg[6])
	assert(load_session(dir, session_name), "cannot load the session")
	local track = the_track()
	local processor = insert_plugin(track, plugins[format].id, plugins[format].type)
	-- Ardour shows a VST3's parameters normalised to 0..1 and an LV2's in the plug-in's units.
	local control = assert(control_named(processor, name), "no parameter named " .. name)
	control:set_value(control:desc().upper <= 1 and normalised or value, PBD.GroupControlDisposition.NoGroup)
	local length = 0
	for region in track:playlist():region_list():iter() do
		length = region:length():samples()
	end
	local rendered = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), processor, true, "rendered")
	print_region_files("output", rendered)
	Session:save_state("", false, false, false, false, false)
	print_saved_state(plugins[format].name)

elseif step == "reopen" then
	local plugin_name, name = plugins[arg[3]].name, arg[4]
	assert(load_session(dir, session_name), "cannot load the session")
	print("unknown " .. Session:unknown_processors():size())
	local route = the_track():to_route()
	for index = 0, 16 do
		local processor = route:nth_plugin(index)
		if processor:isnil() then
			break
		end
		if processor:display_name() == plugin_name then
			local plugin_type = processor:to_insert():plugin(0):get_info().type
			print("plugin " .. plugin_name .. " " .. (plugin_type == ARDOUR.PluginType.VST3 and "vst3" or "lv2"))
			local control = control_named(processor, name)
			print("ardour " .. name .. " " .. (control and control:get_value() or "none"))
		end
	end
	-- Saving again makes the reopened plug-in write its state anew: what it restored.
	Session:save_state("", false, false, false, false, false)
	print_saved_state(plugin_name)

elseif step == "desk-create" then
	-- Each track's outputs feed the bus instead of the master; Automix's name is left empty, so
	-- the track's name is the talker's where the format passes it on.
	local mixer_format, velmar_format = arg[3]:match("^(%w+)/?(%w*)$")
	local mixer, samples = automix[mixer_format], tonumber(arg[4])
	local velmar = plugins[velmar_format ~= "" and velmar_format or "vst3"]
	assert(create_session(dir, session_name, 48000), "cannot create the session")
	local bus = Session:new_audio_route(2, 2, nil, 1, "Voices", ARDOUR.PresentationInfo.Flag.AudioBus,
		ARDOUR.PresentationInfo.max_order):front()
	for i = 5, #arg do
		local track, region = new_track_with_region(1, samples, arg[i])
		print("source " .. arg[i] .. " " .. region:to_audioregion():source(0):to_filesource():path())
		track:output():disconnect_all(nil)
		for channel = 0, 1 do
			track:output():audio(channel):connect(bus:input():audio(channel):name())
		end
		print("plugin " .. arg[i] .. " " .. insert_plugin(track, mixer.id, mixer.type):display_name())
	end
	print("plugin Voices " .. insert_plugin(bus, velmar.id, velmar.type):display_name())
	Session:save_state("", false, false, false, false, false)

elseif step == "desk-play" then
	-- The bus hears the tracks only while the session plays, in real time on the dummy backend.
	local seconds = tonumber(arg[3])
	assert(load_session(dir, session_name), "cannot load the session")
	Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	local started = os.time()
	local target = seconds * Session:nominal_sample_rate()
	while Session:transport_sample() < target and os.time() - started < seconds + 30 do
		ARDOUR.LuaAPI.usleep(100000)
	end
	print("position " .. Session:transport_sample())
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(300000)
	Session:save_state("", false, false, false, false, false)
	print_saved_state(plugins.vst3.name)
end

close_session()
print("step " .. step .. " done")
