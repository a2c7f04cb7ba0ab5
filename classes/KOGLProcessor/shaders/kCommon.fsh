// Colour filter: saturation, tone curve, saturation again, brightness, contrast and a 4x4 hue
// matrix, then the transition fade. Alpha is written as 1. Values are not clamped between the
// steps; the curve texture's edge clamp and the 8-bit target do that.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texLt1;
uniform float u_sat;
uniform float u_sat2;
uniform float u_bri;
uniform float u_con;
uniform mat4 u_hue;
uniform float u_time;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

vec3 adjustSaturation(vec3 c, float s)
{
    float gray = dot(c, kGrayWeights);
    return mix(vec3(gray), c, s + 1.0);
}

// Each channel is looked up in its own channel of the 256x1 curve texture.
vec3 curveLookup(vec3 c)
{
    return vec3(texture2D(s_texLt1, vec2(c.r, 0.5)).r,
                texture2D(s_texLt1, vec2(c.g, 0.5)).g,
                texture2D(s_texLt1, vec2(c.b, 0.5)).b);
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    c.rgb = adjustSaturation(c.rgb, u_sat);
    c.rgb = curveLookup(c.rgb);
    c.rgb = adjustSaturation(c.rgb, u_sat2);
    c.rgb = c.rgb + u_bri;
    c.rgb = 0.5 + (c.rgb - 0.5) * (u_con + 1.0);
    c = u_hue * c;
    float fade = abs(2.0 * u_time - 1.0);
    gl_FragColor = vec4(c.rgb * fade, 1.0);
}
