// HDR look, second step: the mask (the blurred picture) overlaid twice on the picture; alpha of
// the picture.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;

vec3 overlayBlend(vec3 a, vec3 b)
{
    vec3 hi = b + (1.0 - b) * (a - 0.5) / 0.5;
    vec3 lo = a * b / 0.5;
    return mix(lo, hi, vec3(greaterThan(a, vec3(0.5))));
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec3 m = texture2D(s_texMsk1, v_texCoord).rgb;
    gl_FragColor = vec4(overlayBlend(overlayBlend(c.rgb, m), m), c.a);
}
