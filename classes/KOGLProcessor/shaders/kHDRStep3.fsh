// HDR look, third step: the mask overlaid with the sharpened picture (five times the centre
// less its four direct neighbours), lowered by 0.05 and given a contrast of 1.1 about 0.5.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_tx;
uniform float u_ty;

vec3 overlayBlend(vec3 a, vec3 b)
{
    vec3 hi = b + (1.0 - b) * (a - 0.5) / 0.5;
    vec3 lo = a * b / 0.5;
    return mix(lo, hi, vec3(greaterThan(a, vec3(0.5))));
}

void main()
{
    vec2 d = vec2(1.0 / u_tx, 1.0 / u_ty);
    vec3 sharpened = 5.0 * texture2D(s_texture, v_texCoord).rgb
                   - texture2D(s_texture, v_texCoord + vec2(-d.x, 0.0)).rgb
                   - texture2D(s_texture, v_texCoord + vec2( d.x, 0.0)).rgb
                   - texture2D(s_texture, v_texCoord + vec2(0.0, -d.y)).rgb
                   - texture2D(s_texture, v_texCoord + vec2(0.0,  d.y)).rgb;
    vec3 m = texture2D(s_texMsk1, v_texCoord).rgb;
    vec3 o = overlayBlend(m, clamp(sharpened, 0.0, 1.0)) - 0.05;
    o = 0.5 + (o - 0.5) * 1.1;
    gl_FragColor = vec4(o, 1.0);
}
