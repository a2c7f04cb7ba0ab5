// Colour filter with a mask colour: saturation, tint by the mask colour, curve, second
// saturation, then the transition fade.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texLt1;
uniform float u_sat;
uniform float u_sat2;
uniform vec4 u_msk1;
uniform float u_time;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

vec3 adjustSaturation(vec3 c, float s)
{
    float g = dot(c, kGrayWeights);
    return mix(vec3(g), c, s + 1.0);
}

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
    c = vec4(c.rgb * u_msk1.rgb, 1.0);
    c.rgb = curveLookup(c.rgb);
    c.rgb = adjustSaturation(c.rgb, u_sat2);
    gl_FragColor = vec4(c.rgb * abs(2.0 * u_time - 1.0), 1.0);
}
