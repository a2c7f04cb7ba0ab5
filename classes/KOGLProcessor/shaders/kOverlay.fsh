// Overlay blend of the mask over the picture (opaque), applied by u_blendAlpha.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_blendAlpha;

vec3 overlayBlend(vec3 a, vec3 b)
{
    vec3 hi = b + (1.0 - b) * (a - 0.5) / 0.5;
    vec3 lo = a * b / 0.5;
    return mix(lo, hi, vec3(greaterThan(a, vec3(0.5))));
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    gl_FragColor = mix(c, vec4(overlayBlend(c.rgb, m.rgb), 1.0), u_blendAlpha);
}
